#include "posix_files.hpp"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/result_codes.hpp"

namespace veskor {

using namespace dos_code;

namespace {

std::string FolderOf(const std::string& path) {
  const std::string::size_type slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool IsFolder(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool Exists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 || errno != ENOENT;
}

std::string ToString(const FileName& name) {
  std::string s;
  for (uint16_t i = 0; i < name.Length(); ++i) s.push_back(static_cast<char>(name.At(i)));
  return s;
}

// Opens path without blocking on a FIFO or device and without taking a controlling
// terminal, then keeps it only if it is a regular file; info is what the open file is.
int OpenRegular(const std::string& path, int flags, uint16_t& code, struct stat& info) {
  if (stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    code = AccessDenied;
    return -1;
  }
  const int fd = open(path.c_str(), flags | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    code = DosCodeForErrno(errno, path);
    return -1;
  }
  // The name may have been replaced between the stat and the open.
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    code = AccessDenied;
    return -1;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  code = 0;
  return fd;
}

bool SameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The same file, untouched as far as its marks tell: the change time too, which any write
// moves on and no program can set back.
bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         SameTime(a.st_mtim, b.st_mtim) && SameTime(a.st_ctim, b.st_ctim);
}

// Whether the file at fd still holds exactly bytes, from its start.
bool HoldsBytes(int fd, const std::vector<uint8_t>& bytes) {
  uint8_t piece[8192];
  for (size_t at = 0; at < bytes.size();) {
    const size_t want = bytes.size() - at < sizeof piece ? bytes.size() - at : sizeof piece;
    const ssize_t n = pread(fd, piece, want, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || memcmp(piece, bytes.data() + at, static_cast<size_t>(n)) != 0) return false;
    at += static_cast<size_t>(n);
  }
  return true;
}

// A file system that turns read-only after it took bytes (ext4 after an error) says
// EROFS; the bytes may be in the file all the same, so that is no write-protected disk,
// which takes none.
uint16_t LateCode(uint16_t code, bool sent) {
  return sent && code == WriteProtected ? GeneralFailure : code;
}

}  // namespace

uint16_t DosCodeForErrno(int error, const std::string& path) {
  switch (error) {
    case 0:
      return 0;
    case ENOENT:
      return IsFolder(FolderOf(path)) ? FileNotFound : PathNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return PathNotFound;
    case EMFILE:
    case ENFILE:
      return TooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY:
      return AccessDenied;
    case EROFS:
      return WriteProtected;
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
      return DriveNotReady;
    case EIO:
      return GeneralFailure;
    default:
      return UnknownHostError;
  }
}

std::string PosixFiles::Resolve(const FileName& name) {
  const std::string given = ToString(name);
  if (!resolvedName_.empty() && given == resolvedName_) return resolvedPath_;
  if (Exists(given)) return given;

  std::string path = given;
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  if (path != given && Exists(path)) return path;

  // DOS names know no case, and copies onto a host often change it: take the one entry
  // of the folder whose name differs only in letter case, and none if there are several.
  const std::string folder = FolderOf(path);
  const std::string::size_type slash = path.find_last_of('/');
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  if (base.empty()) return path;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return path;
  std::string match;
  int matches = 0;
  while (const dirent* entry = readdir(dir)) {
    if (strcasecmp(entry->d_name, base.c_str()) == 0) {
      match = entry->d_name;
      ++matches;
    }
  }
  closedir(dir);
  if (matches != 1) return path;
  return slash == std::string::npos ? match : path.substr(0, slash + 1) + match;
}

FileHandle PosixFiles::Register(int fd, bool forSave, const struct stat& opened,
                                const std::string& path) {
  const FileHandle handle = open_.Take(OpenFile{fd, forSave, 0, opened, path});
  if (handle < 0) {
    close(fd);
    Leave(TooManyOpenFiles);
  }
  return handle;
}

FileHandle PosixFiles::OpenReadWrite(const FileName& name) {
  const std::string path = Resolve(name);
  uint16_t code = 0;
  struct stat opened;
  const int fd = OpenRegular(path, O_RDWR, code, opened);
  if (fd < 0) {
    Leave(code);
    return -1;
  }
  resolvedName_ = ToString(name);
  resolvedPath_ = path;
  Leave(0);
  return Register(fd, false, opened, path);
}

FileHandle PosixFiles::OpenForSave(const FileName& name) {
  const std::string path = Resolve(name);
  uint16_t code = 0;
  struct stat opened;
  // The existing driver is reused as it is, not emptied: the save overwrites it in place
  // and cuts it to length only once the whole image is written. A name that has lost its
  // file is never given a new one: the save is refused as for a changed file. Opened for
  // reading too, so that its bytes can be held against the loaded ones.
  const int fd = OpenRegular(path, O_RDWR, code, opened);
  if (fd < 0) {
    Leave(code == FileNotFound || code == PathNotFound ? ChangedSinceLoad : code);
    return -1;
  }
  // Only over what was read: the same file, unchanged since, its whole contents loaded. A
  // program can patch the driver and put its times back: its bytes are compared too.
  if (!loaded_.whole || loaded_.path != path || !SameFile(opened, loaded_.info) ||
      !HoldsBytes(fd, loaded_.bytes)) {
    close(fd);
    Leave(ChangedSinceLoad);
    return -1;
  }
  Leave(0);
  return Register(fd, true, opened, path);
}

uint16_t PosixFiles::Read(FileHandle handle, ImageBytes& into, uint16_t count) {
  OpenFile* file = open_.Find(handle);
  if (file == nullptr) {
    Leave(InvalidHandle);
    return 0;
  }
  loaded_ = Loaded{};
  uint16_t done = 0;
  while (done < count) {
    const ssize_t n = pread(file->fd, into.Data() + done, count - done, done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      Leave(DosCodeForErrno(errno, file->path));
      return done;
    }
    if (n == 0) break;
    done = static_cast<uint16_t>(done + n);
  }
  // What the save will be checked against. A file that changed while it was read (a copy
  // into it still under way) was not read as one whole: no save may go over it.
  struct stat after;
  if (!file->forSave && fstat(file->fd, &after) == 0) {
    loaded_.path = file->path;
    loaded_.info = after;
    loaded_.whole = SameFile(after, file->opened) && after.st_size == done;
    loaded_.bytes.assign(into.Data(), into.Data() + done);
  }
  Leave(0);
  return done;
}

uint16_t PosixFiles::Write(FileHandle handle, const ImageBytes& from, uint16_t count) {
  OpenFile* file = open_.Find(handle);
  if (file == nullptr) {
    Leave(InvalidHandle);
    return 0;
  }
  uint16_t done = 0;
  while (done < count) {
    const ssize_t n = pwrite(file->fd, from.Data() + done, count - done, done);
    if (n < 0 && errno == EINTR) continue;
    // A full disk is no error on DOS: the write just comes back short.
    if (n == 0 || (n < 0 && (errno == ENOSPC || errno == EFBIG || errno == EDQUOT))) break;
    if (n < 0) {
      file->written = done;
      Leave(LateCode(DosCodeForErrno(errno, file->path), done > 0));
      return done;
    }
    done = static_cast<uint16_t>(done + n);
  }
  file->written = done;
  Leave(0);
  return done;
}

void PosixFiles::Close(FileHandle handle) {
  OpenFile* file = open_.Find(handle);
  if (file == nullptr) {
    Leave(InvalidHandle);
    return;
  }
  uint16_t code = 0;
  if (file->forSave) {
    // Cut only what lies beyond the image (some file systems refuse a cut to the length a
    // file already has), then make the new driver durable before the user is told it is.
    struct stat now;
    if (fstat(file->fd, &now) != 0 ||
        (now.st_size > static_cast<off_t>(file->written) &&
         ftruncate(file->fd, file->written) != 0) ||
        fsync(file->fd) != 0) {
      code = LateCode(DosCodeForErrno(errno, file->path), file->written > 0);
    }
  }
  if (close(file->fd) != 0 && code == 0 && errno != EINTR) {
    code = DosCodeForErrno(errno, file->path);
  }
  file->fd = -1;
  Leave(code);
}

}  // namespace veskor

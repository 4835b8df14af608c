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

// The save's check reads the file in pieces of this size.
constexpr uint32_t PieceBytes = 16384;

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

// Whether path names something, whatever it is; info is what, when stat can tell.
bool Exists(const std::string& path, struct stat& info, bool& found) {
  found = stat(path.c_str(), &info) == 0;
  return found || errno != ENOENT;
}

std::string ToString(const FileName& name) {
  std::string s;
  for (uint16_t i = 0; i < name.Length(); ++i) s.push_back(static_cast<char>(name.At(i)));
  return s;
}

// Opens path without blocking on a FIFO or device and without taking a controlling
// terminal, then keeps it only if it is a regular file; info is what the open file is.
// A device is never opened (its driver may act on an open): what stat found of the name
// (found: info holds it already) must be a regular file first.
int OpenRegular(const std::string& path, int flags, uint16_t& code, struct stat& info, bool found) {
  if (!found) found = stat(path.c_str(), &info) == 0;
  if (found && !S_ISREG(info.st_mode)) {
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
  fcntl(fd, F_SETFL, 0);  // blocking again; none of the other status flags was asked for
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

// Reads count bytes at offset into piece, with as many reads as it takes: the count
// read, short only at the file's end, or -1 with errno set.
ssize_t ReadPiece(int fd, uint8_t* piece, size_t count, size_t offset) {
  size_t done = 0;
  while (done < count) {
    const ssize_t n = pread(fd, piece + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

// Whether the file at fd still holds the size bytes that the load read into image.
bool HoldsLoaded(int fd, uint32_t size, const ImageBytes& image) {
  uint8_t piece[PieceBytes];
  for (uint32_t at = 0; at < size; at += PieceBytes) {
    const size_t want = size - at < PieceBytes ? size - at : PieceBytes;
    if (ReadPiece(fd, piece, want, at) != static_cast<ssize_t>(want) ||
        !image.SameAsLoaded(piece, at, static_cast<uint32_t>(want))) {
      return false;
    }
  }
  return true;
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

PosixFiles::~PosixFiles() {
  for (OpenFile& file : open_) {
    const int fd = file.fd;
    file.fd = -1;
    if (fd >= 0 && fd != held_.fd && !InUse(fd)) close(fd);
  }
  Release();
}

bool PosixFiles::InUse(int fd) const {
  for (const OpenFile& file : open_) {
    if (file.fd == fd) return true;
  }
  return false;
}

void PosixFiles::Release() {
  // A handle still open on it closes it at its own close.
  if (held_.fd >= 0 && !InUse(held_.fd)) close(held_.fd);
  held_ = Held{};
}

std::string PosixFiles::Resolve(const FileName& name) {
  struct stat info;
  bool found = false;
  return Resolve(name, info, found);
}

std::string PosixFiles::Resolve(const FileName& name, struct stat& info, bool& found) {
  found = false;
  const std::string given = ToString(name);
  if (!resolvedName_.empty() && given == resolvedName_) return resolvedPath_;
  if (Exists(given, info, found)) return given;

  std::string path = given;
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  if (path != given && Exists(path, info, found)) return path;

  // DOS names know no case, and copies onto a host often change it: take the one entry
  // of the folder whose name differs only in letter case, and none if there are several.
  found = false;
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

int PosixFiles::HeldFor(const std::string& path, struct stat& info, uint16_t& code) {
  code = 0;
  if (held_.fd < 0 || held_.path != path) return -1;
  if (stat(path.c_str(), &info) != 0) {
    code = DosCodeForErrno(errno, path);
    Release();
    return -1;
  }
  // The name may lead to another file by now: that one is opened anew.
  if (info.st_dev != held_.device || info.st_ino != held_.inode) {
    Release();
    return -1;
  }
  return held_.fd;
}

FileHandle PosixFiles::Register(int fd, bool forSave, const struct stat& opened,
                                const std::string& path) {
  const FileHandle handle = open_.Take(OpenFile{fd, forSave, 0, opened, path});
  if (handle < 0) {
    if (fd != held_.fd && !InUse(fd)) close(fd);
    Leave(TooManyOpenFiles);
  }
  return handle;
}

int PosixFiles::OpenHeld(const FileName& name, std::string& path, struct stat& opened,
                         uint16_t& code) {
  bool found = false;
  path = Resolve(name, opened, found);
  int fd = HeldFor(path, opened, code);
  if (fd >= 0 || code != 0) return fd;
  Release();
  fd = OpenRegular(path, O_RDWR, code, opened, found);
  if (fd >= 0) held_ = Held{fd, path, opened.st_dev, opened.st_ino};
  return fd;
}

FileHandle PosixFiles::OpenReadWrite(const FileName& name) {
  std::string path;
  struct stat opened;
  uint16_t code = 0;
  const int fd = OpenHeld(name, path, opened, code);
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
  // The existing driver is reused as it is, not emptied: the save overwrites it in place
  // and cuts it to length only once the whole image is written. A name that has lost its
  // file is never given a new one: the save is refused as for a changed file.
  std::string path;
  struct stat opened;
  uint16_t code = 0;
  const int fd = OpenHeld(name, path, opened, code);
  if (fd < 0) {
    Leave(code == FileNotFound || code == PathNotFound ? ChangedSinceLoad : code);
    return -1;
  }
  // Only over what was read: the same file, unchanged since, its whole contents loaded. A
  // program can patch the driver and put its times back: its bytes are compared too.
  if (loaded_.image == nullptr || loaded_.size != loaded_.info.st_size || loaded_.path != path ||
      !SameFile(opened, loaded_.info) || !HoldsLoaded(fd, loaded_.size, *loaded_.image)) {
    Release();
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
  // Read up to the length the file had at its open: a file that grew or changed since
  // shows at the save's check, which finds another length or change time.
  const off_t size = file->opened.st_size;
  uint16_t done = 0;
  while (done < count && (file->forSave || done < size)) {
    const ssize_t n = pread(file->fd, into.Data() + done, count - done, done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      Leave(DosCodeForErrno(errno, file->path));
      return done;
    }
    if (n == 0) break;
    done = static_cast<uint16_t>(done + n);
  }
  // What the save will be checked against: the file as it was opened, read to its end.
  if (!file->forSave) {
    loaded_.path = file->path;
    loaded_.info = file->opened;
    loaded_.size = done;
    loaded_.image = &into;
    into.MarkLoaded();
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
  // Only the bytes that differ from those the file holds go out, which the save's check
  // found to be the loaded ones: one changed choice is one small write, and a failure
  // before any of them leaves the file exactly as it was. Bytes from elsewhere all go out.
  const uint8_t* bytes = from.Data();
  const bool known = file->forSave && loaded_.image == &from;
  const uint32_t same = !known ? 0 : loaded_.size < count ? loaded_.size : count;
  uint32_t at = from.NextChange(0, same);
  bool sent = false;
  while (at < count) {
    const uint32_t end = at < same ? from.ChangeEnd(at, same) : count;
    const ssize_t n = pwrite(file->fd, bytes + at, end - at, at);
    if (n < 0 && errno == EINTR) continue;
    const uint32_t done = sent ? at : 0;
    // A full disk is no error on DOS: the write just comes back short.
    if (n == 0 || (n < 0 && (errno == ENOSPC || errno == EFBIG || errno == EDQUOT))) {
      file->written = done;
      Leave(0);
      return static_cast<uint16_t>(done);
    }
    if (n < 0) {
      file->written = done;
      Leave(LateCode(DosCodeForErrno(errno, file->path), sent));
      return static_cast<uint16_t>(done);
    }
    sent = true;
    at += static_cast<uint32_t>(n);
    if (at < same) at = from.NextChange(at, same);
  }
  file->written = count;
  Leave(0);
  return count;
}

void PosixFiles::Close(FileHandle handle) {
  OpenFile* file = open_.Find(handle);
  if (file == nullptr) {
    Leave(InvalidHandle);
    return;
  }
  uint16_t code = 0;
  if (file->forSave) {
    // Cut only what lies beyond the image (some file systems refuse a cut to the length
    // a file already has), then make the new driver durable before the user is told it
    // is.
    const off_t end = lseek(file->fd, 0, SEEK_END);
    if (end < 0 ||
        (end > static_cast<off_t>(file->written) && ftruncate(file->fd, file->written) != 0) ||
        fsync(file->fd) != 0) {
      code = LateCode(DosCodeForErrno(errno, file->path), file->written > 0);
    }
  }
  const int fd = file->fd;
  file->fd = -1;
  // The held descriptor stays open for the next open of the same file; the save's close
  // ends the hold, and closes it the last.
  if (fd == held_.fd && file->forSave) held_ = Held{};
  if (fd != held_.fd && !InUse(fd) && close(fd) != 0 && code == 0 && errno != EINTR) {
    code = DosCodeForErrno(errno, file->path);
  }
  Leave(code);
}

}  // namespace veskor

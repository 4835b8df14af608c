#include "posix_files.hpp"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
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
// terminal, then keeps it only if it is a regular file.
int OpenRegular(const std::string& path, int flags, uint16_t& code) {
  struct stat info;
  if (stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    code = AccessDenied;
    return -1;
  }
  const int fd = open(path.c_str(), flags | O_NOCTTY | O_CLOEXEC | O_NONBLOCK, 0666);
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

FileHandle PosixFiles::Register(int fd, bool forSave, bool created, const std::string& path) {
  for (FileHandle h = 0; h < MaxOpen; ++h) {
    if (open_[h].fd < 0) {
      open_[h] = OpenFile{fd, forSave, created, 0, path};
      return h;
    }
  }
  close(fd);
  Leave(TooManyOpenFiles);
  return -1;
}

PosixFiles::OpenFile* PosixFiles::Find(FileHandle handle) {
  if (handle < 0 || handle >= MaxOpen || open_[handle].fd < 0) return nullptr;
  return &open_[handle];
}

FileHandle PosixFiles::OpenReadWrite(const FileName& name) {
  const std::string path = Resolve(name);
  uint16_t code = 0;
  const int fd = OpenRegular(path, O_RDWR, code);
  if (fd < 0) {
    Leave(code);
    return -1;
  }
  resolvedName_ = ToString(name);
  resolvedPath_ = path;
  Leave(0);
  return Register(fd, false, false, path);
}

FileHandle PosixFiles::OpenForSave(const FileName& name) {
  const std::string path = Resolve(name);
  uint16_t code = 0;
  // The existing driver is reused as it is, not emptied: the save overwrites it in place
  // and cuts it to length only once the whole image is written.
  int fd = OpenRegular(path, O_WRONLY, code);
  bool created = false;
  if (fd < 0 && code == FileNotFound) {
    // The file vanished since it was loaded: it is made anew.
    fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
    code = fd < 0 ? DosCodeForErrno(errno, path) : 0;
    created = fd >= 0;
  }
  if (fd < 0) {
    Leave(code);
    return -1;
  }
  Leave(0);
  return Register(fd, true, created, path);
}

uint16_t PosixFiles::Read(FileHandle handle, ImageBytes& into, uint16_t count) {
  OpenFile* file = Find(handle);
  if (file == nullptr) {
    Leave(InvalidHandle);
    return 0;
  }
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
  Leave(0);
  return done;
}

// A driver that had vanished and was made anew by this save holds only a part of the
// image when its write comes back short: no part of a driver is left behind under its name.
void PosixFiles::DropIfIncomplete(OpenFile& file, uint16_t done, uint16_t count) {
  file.written = done;
  if (file.created && done < count && unlink(file.path.c_str()) == 0) file.created = false;
}

uint16_t PosixFiles::Write(FileHandle handle, const ImageBytes& from, uint16_t count) {
  OpenFile* file = Find(handle);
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
      const uint16_t code = DosCodeForErrno(errno, file->path);
      DropIfIncomplete(*file, done, count);
      Leave(code);
      return done;
    }
    done = static_cast<uint16_t>(done + n);
  }
  DropIfIncomplete(*file, done, count);
  Leave(0);
  return done;
}

void PosixFiles::Close(FileHandle handle) {
  OpenFile* file = Find(handle);
  if (file == nullptr) {
    Leave(InvalidHandle);
    return;
  }
  uint16_t code = 0;
  if (file->forSave) {
    // Cut whatever lay beyond the image (a file that grew meanwhile) and make the new
    // driver durable before the user is told it is saved.
    if (ftruncate(file->fd, file->written) != 0 || fsync(file->fd) != 0) {
      code = DosCodeForErrno(errno, file->path);
    }
    if (code == 0 && file->created) {
      const int dir = open(FolderOf(file->path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (dir >= 0) {
        fsync(dir);
        close(dir);
      }
    }
  }
  if (close(file->fd) != 0 && code == 0 && errno != EINTR) {
    code = DosCodeForErrno(errno, file->path);
  }
  file->fd = -1;
  Leave(code);
}

}  // namespace veskor

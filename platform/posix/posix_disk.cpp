#include "posix_disk.hpp"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/result_codes.hpp"
#include "posix_files.hpp"

namespace veskor {

using namespace dos_code;

PosixDisk::~PosixDisk() {
  if (fd_ >= 0) close(fd_);
}

bool PosixDisk::Open(const std::string& path, std::string& problem, bool forReading) {
  path_ = path;
  // Never blocks on a FIFO and never takes a controlling terminal; only a regular file or
  // a block device is a disk.
  int fd = forReading ? -1 : open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  writable_ = fd >= 0;
  if (forReading || (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS))) {
    fd = open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  }
  if (fd < 0) {
    problem = strerror(errno);
    return false;
  }
  struct stat info;
  if (fstat(fd, &info) != 0) {
    problem = strerror(errno);
    close(fd);
    return false;
  }
  if (!S_ISREG(info.st_mode) && !S_ISBLK(info.st_mode)) {
    close(fd);
    problem = S_ISDIR(info.st_mode) ? "is a folder, not a disk image" : "not a disk image file";
    return false;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  if (!forReading && flock(fd, LOCK_EX | LOCK_NB) != 0) {
    problem = errno == EWOULDBLOCK ? "in use by another VESKOR run" : strerror(errno);
    close(fd);
    return false;
  }
  const off_t end = lseek(fd, 0, SEEK_END);
  if (end < 0) {
    problem = strerror(errno);
    close(fd);
    return false;
  }
  size_ = static_cast<uint64_t>(end);
  fd_ = fd;
  return true;
}

uint16_t PosixDisk::Failed(int error) {
  lastError_ = error;
  return DosCodeForErrno(error, path_);
}

const char* PosixDisk::LastErrorText() const {
  return lastError_ != 0 ? strerror(lastError_) : "";
}

uint16_t PosixDisk::Read(uint64_t offset, uint8_t* buffer, uint32_t count) {
  uint32_t done = 0;
  while (done < count) {
    const ssize_t n = pread(fd_, buffer + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Failed(errno);
    // The image shrank under the run: what it held there is gone.
    if (n == 0) return SectorNotFound;
    done += static_cast<uint32_t>(n);
  }
  return 0;
}

uint16_t PosixDisk::Write(uint64_t offset, const uint8_t* buffer, uint32_t count) {
  if (!writable_) return WriteProtected;
  uint32_t done = 0;
  while (done < count) {
    const ssize_t n = pwrite(fd_, buffer + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Failed(errno);
    if (n == 0) return GeneralFailure;
    done += static_cast<uint32_t>(n);
  }
  return 0;
}

uint16_t PosixDisk::Flush() {
  if (fsync(fd_) != 0) return Failed(errno);
  return 0;
}

}  // namespace veskor

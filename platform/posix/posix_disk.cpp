#include "posix_disk.hpp"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "fat_bytes.hpp"
#include "platform/result_codes.hpp"
#include "posix_files.hpp"

namespace veskor {

using namespace dos_code;

namespace {

// QEMU's block layer (and so libvirt, GNOME Boxes, virt-manager and qemu-nbd) marks each
// permission an image is open with by a shared lock on byte 100 + the permission's bit,
// and each it will not share with others by one on byte 200 + the bit; all of them
// open-file-description locks, held while the image is open.
constexpr off_t QemuPermissionBase = 100;
constexpr off_t QemuUnsharedBase = 200;
constexpr off_t ConsistentRead = 0;
constexpr off_t WritePermission = 1;

// A lock of type on the one byte at.
struct flock ByteLock(short type, off_t at) {
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = at;
  lock.l_len = 1;
  return lock;
}

// Takes the shared lock on one of those bytes: true once held, or where the file system
// keeps no such locks (a run there is no worse off than QEMU's own without them); false
// with EAGAIN or EACCES in errno where another open file holds the byte exclusively.
bool HoldByte(int fd, off_t at) {
  struct flock lock = ByteLock(F_RDLCK, at);
  if (fcntl(fd, F_OFD_SETLK, &lock) == 0) return true;
  return errno != EAGAIN && errno != EACCES;
}

// True where another open file holds a lock on the byte.
bool HeldElsewhere(int fd, off_t at) {
  struct flock lock = ByteLock(F_WRLCK, at);
  if (fcntl(fd, F_OFD_GETLK, &lock) != 0) return false;
  return lock.l_type != F_UNLCK;
}

// As QEMU opens an image: a writer holds reading and writing and shares everything but
// writing, as a virtual machine's disk does; a reader holds nothing but still will not
// share writing. Either meets another program's locks as QEMU would: false where one holds
// a permission this open does not share or refuses to share one that it needs.
bool TakeQemuLocks(int fd, bool writer) {
  if (writer && !(HoldByte(fd, QemuPermissionBase + ConsistentRead) &&
                  HoldByte(fd, QemuPermissionBase + WritePermission) &&
                  HoldByte(fd, QemuUnsharedBase + WritePermission))) {
    return false;
  }
  if (HeldElsewhere(fd, QemuUnsharedBase + ConsistentRead)) return false;
  if (HeldElsewhere(fd, QemuPermissionBase + WritePermission)) return false;
  return !(writer && HeldElsewhere(fd, QemuUnsharedBase + WritePermission));
}

}  // namespace

PosixDisk::~PosixDisk() {
  if (fd_ >= 0) close(fd_);
}

bool PosixDisk::Open(const std::string& path, DiskOpenProblem& problem, bool forReading) {
  path_ = path;
  problem = DiskOpenProblem{};
  // Never blocks on a FIFO and never takes a controlling terminal; only a regular file or
  // a block device is a disk.
  int fd = forReading ? -1 : open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  writable_ = fd >= 0;
  if (forReading || (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS))) {
    fd = open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  }
  const auto fail = [&](DiskOpenFault fault, int error) {
    problem.fault = fault;
    problem.error = error;
    if (fd >= 0) close(fd);
    return false;
  };
  if (fd < 0) return fail(DiskOpenFault::System, errno);
  struct stat info;
  if (fstat(fd, &info) != 0) return fail(DiskOpenFault::System, errno);
  if (S_ISDIR(info.st_mode)) return fail(DiskOpenFault::Folder, 0);
  if (!S_ISREG(info.st_mode) && !S_ISBLK(info.st_mode)) return fail(DiskOpenFault::NotAFile, 0);
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  if (!forReading && flock(fd, LOCK_EX | LOCK_NB) != 0) {
    return errno == EWOULDBLOCK ? fail(DiskOpenFault::InUseByVeskor, 0)
                                : fail(DiskOpenFault::System, errno);
  }
  if (!TakeQemuLocks(fd, writable_)) return fail(DiskOpenFault::InUseByMachine, 0);
  const off_t end = lseek(fd, 0, SEEK_END);
  if (end < 0) return fail(DiskOpenFault::System, errno);
  size_ = static_cast<uint64_t>(end);
  device_ = info.st_dev;
  inode_ = info.st_ino;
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

namespace {

// A VMDK made for streaming (its grains compressed, as qemu-img's streamOptimized and
// VMware's OVA disks are): QEMU reads it but refuses every write into it.
constexpr uint32_t VmdkCompressedGrains = 1u << 16;

}  // namespace

bool PosixDisk::OpenContainer(const char* format, DiskOpenProblem& problem) {
  problem = DiskOpenProblem{};
  const bool readOnly = !writable_;  // an image opened for reading is never writable
  uint8_t header[12] = {};
  if (!readOnly && strcmp(format, "vmdk") == 0 && ReadAll(0, header, sizeof header) == 0 &&
      memcmp(header, "KDMV", 4) == 0 && (fat::Le32(header + 8) & VmdkCompressedGrains) != 0) {
    problem.fault = DiskOpenFault::OnlyReadable;
    return false;
  }
  std::vector<ImageNode> chain;
  if (!WalkImageChain(path_, format, chain, problem.reference)) {
    problem.fault = DiskOpenFault::Reference;
    return false;
  }
  close(fd_);
  fd_ = -1;
  NbdOpenFault fault = NbdOpenFault::None;
  if (nbd_.Open(ImageOptions(chain), readOnly, fault, problem.message)) return true;
  switch (fault) {
    case NbdOpenFault::NoLibrary:
      problem.fault = DiskOpenFault::NoNbdLibrary;
      break;
    case NbdOpenFault::NoServer:
      problem.fault = DiskOpenFault::NoQemuNbd;
      break;
    case NbdOpenFault::ServerFailed:
    case NbdOpenFault::None:
      // QEMU's own refusal when another program holds the image's locks.
      problem.fault = problem.message.find("Failed to get \"") != std::string::npos
                          ? DiskOpenFault::InUseByMachine
                          : DiskOpenFault::QemuNbdFailed;
      break;
  }
  return false;
}

uint16_t PosixDisk::SameName() {
  struct stat now;
  if (stat(path_.c_str(), &now) != 0) {
    return errno == ENOENT || errno == ENOTDIR ? ChangedSinceLoad : Failed(errno);
  }
  return now.st_dev == device_ && now.st_ino == inode_ ? 0 : ChangedSinceLoad;
}

uint16_t PosixDisk::ReadAll(uint64_t offset, uint8_t* buffer, uint32_t count) {
  if (nbd_.IsOpen()) {
    const int error = nbd_.Read(offset, buffer, count);
    return error == 0 ? 0 : Failed(error);
  }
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

uint16_t PosixDisk::WriteAll(uint64_t offset, const uint8_t* buffer, uint32_t count) {
  if (!Writable()) return WriteProtected;
  if (nbd_.IsOpen()) {
    const int error = nbd_.Write(offset, buffer, count);
    return error == 0 ? 0 : Failed(error);
  }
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

uint16_t PosixDisk::Sync() {
  if (nbd_.IsOpen()) {
    const int error = nbd_.Flush();
    return error == 0 ? 0 : Failed(error);
  }
  if (fsync(fd_) != 0) return Failed(errno);
  return 0;
}

}  // namespace veskor

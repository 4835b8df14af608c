// A disk image file on a POSIX host as the FAT layer's DiskBytes: opened once for the
// run, for writing where it may be written and read-only otherwise, and locked against a
// second VESKOR (flock) and against a virtual machine (QEMU's own image locks) for as long
// as the run holds it.
#pragma once

#include <stdint.h>
#include <sys/types.h>

#include <string>

#include "disk_bytes.hpp"
#include "image_references.hpp"
#include "nbd_disk.hpp"

namespace veskor {

// Why an image could not be had; the image wing words it for the user.
enum class DiskOpenFault : uint8_t {
  None,
  System,          // the system refused (error holds its errno)
  Folder,          // the name leads to a folder
  NotAFile,        // neither a regular file nor a block device
  InUseByVeskor,   // another VESKOR run holds it
  InUseByMachine,  // another program holds it as QEMU locks its images, for writing
  // A container image, served through qemu-nbd:
  NoNbdLibrary,   // libnbd is not installed
  NoQemuNbd,      // qemu-nbd is not installed
  QemuNbdFailed,  // qemu-nbd could not serve it (its own words in message)
  OnlyReadable,   // a format QEMU can read but not change in place (a streamOptimized VMDK)
  Reference,      // it names a file that may not be followed (which and why: reference)
};

struct DiskOpenProblem {
  DiskOpenFault fault = DiskOpenFault::None;
  int error = 0;
  std::string message;
  ReferenceProblem reference;
};

class PosixDisk final : public DiskBytes {
 public:
  PosixDisk() = default;
  PosixDisk(const PosixDisk&) = delete;
  PosixDisk& operator=(const PosixDisk&) = delete;
  ~PosixDisk();

  // Opens and locks the image; false with what stood in the way in problem. Opened for
  // reading only, it is never written and holds no lock, so that a search never stands in
  // a run's way; but an image that another program holds for writing is refused either way.
  bool Open(const std::string& path, DiskOpenProblem& problem, bool forReading = false);
  // For an image found to be a container: lets go of the file (and of its locks) and reads
  // and writes the guest's disk inside it instead, through qemu-nbd, which takes QEMU's
  // locks itself; format is QEMU's name for the format ("qcow2", "vpc", ...). What the
  // image names (backing files, extents) is checked first, and refused before the server
  // starts where it is not a plain local file.
  bool OpenContainer(const char* format, DiskOpenProblem& problem);

  uint64_t Size() override { return nbd_.IsOpen() ? nbd_.Size() : size_; }
  void Read(uint64_t offset, uint8_t* buffer, uint32_t count) override {
    Leave(ReadAll(offset, buffer, count));
  }
  void Write(uint64_t offset, const uint8_t* buffer, uint32_t count) override {
    Leave(WriteAll(offset, buffer, count));
  }
  void Flush() override { Leave(Sync()); }
  bool Writable() override { return nbd_.IsOpen() ? nbd_.Writable() : writable_; }
  // The system's text for the last request that failed with an error of the system's
  // (strerror), or "" while none has.
  const char* LastErrorText() const;
  void CheckName() override { Leave(SameName()); }

 private:
  // The requests' work, each giving the code the request leaves.
  uint16_t ReadAll(uint64_t offset, uint8_t* buffer, uint32_t count);
  uint16_t WriteAll(uint64_t offset, const uint8_t* buffer, uint32_t count);
  uint16_t Sync();
  uint16_t SameName();
  // Keeps error for LastErrorText and gives its DOS code.
  uint16_t Failed(int error);

  int fd_ = -1;
  bool writable_ = false;
  uint64_t size_ = 0;
  int lastError_ = 0;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  std::string path_;
  NbdDisk nbd_;
};

}  // namespace veskor

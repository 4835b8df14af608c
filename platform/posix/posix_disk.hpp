// A disk image file on a POSIX host as the FAT layer's DiskBytes: opened once for the
// run, for writing where it may be written and read-only otherwise, and locked (flock)
// against a second VESKOR on the same image for as long as the run holds it.
#pragma once

#include <stdint.h>

#include <string>

#include "disk_bytes.hpp"

namespace veskor {

class PosixDisk final : public DiskBytes {
 public:
  PosixDisk() = default;
  PosixDisk(const PosixDisk&) = delete;
  PosixDisk& operator=(const PosixDisk&) = delete;
  ~PosixDisk();

  // Opens and locks the image; false with a line for the user (without the program's
  // name) in problem when it cannot be had. Opened for reading only, it is neither written
  // nor locked, so that a search never stands in a run's way.
  bool Open(const std::string& path, std::string& problem, bool forReading = false);

  uint64_t Size() override { return size_; }
  uint16_t Read(uint64_t offset, uint8_t* buffer, uint32_t count) override;
  uint16_t Write(uint64_t offset, const uint8_t* buffer, uint32_t count) override;
  uint16_t Flush() override;
  bool Writable() override { return writable_; }
  // The system's text for the last request that failed with an error of the system's
  // (strerror), or "" while none has.
  const char* LastErrorText() const;

 private:
  // Keeps error for LastErrorText and gives its DOS code.
  uint16_t Failed(int error);

  int fd_ = -1;
  bool writable_ = false;
  uint64_t size_ = 0;
  int lastError_ = 0;
  std::string path_;
};

}  // namespace veskor

// A disk image kept in memory as the FAT layer's DiskBytes, for the tests: every request
// is numbered and logged, any one can be failed with a raw code, a hook can change the
// image before a chosen request (another program at work on it), and a request past the
// image's end is recorded as the fault it would be. A flush failed as write-protected (150)
// takes back the writes since the last flush: such a disk kept none of them.
#pragma once

#include <stdint.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <vector>

#include "disk_bytes.hpp"

namespace veskor::testing {

class MemoryDisk final : public DiskBytes {
 public:
  enum class Kind { Read, Write, Flush };
  struct Request {
    Kind kind;
    uint64_t offset = 0;
    uint32_t count = 0;
  };

  explicit MemoryDisk(std::vector<uint8_t> image) : bytes(std::move(image)) {}

  std::vector<uint8_t> bytes;
  bool writable = true;
  std::vector<Request> log;
  bool pastEnd = false;  // a request reached past the image's end
  int failAt = 0;        // the request (from 1) that fails with failCode; 0: none
  bool failFromThereOn = false;
  uint16_t failCode = 0;
  // Called before request n (from 1) is served.
  std::function<void(int n, MemoryDisk& disk)> before;

  uint64_t Size() override { return bytes.size(); }
  void Read(uint64_t offset, uint8_t* buffer, uint32_t count) override {
    Leave(ReadBytes(offset, buffer, count));
  }
  void Write(uint64_t offset, const uint8_t* buffer, uint32_t count) override {
    Leave(WriteBytes(offset, buffer, count));
  }
  void Flush() override { Leave(FlushWrites()); }
  bool Writable() override { return writable; }

  int Count(Kind kind) const {
    int n = 0;
    for (const Request& r : log) n += r.kind == kind ? 1 : 0;
    return n;
  }

 private:
  struct Unflushed {
    uint64_t offset;
    std::vector<uint8_t> before;  // what the write replaced
  };
  std::vector<Unflushed> unflushed_;

  uint16_t ReadBytes(uint64_t offset, uint8_t* buffer, uint32_t count) {
    if (const uint16_t code = Start(Kind::Read, offset, count)) return code;
    for (uint32_t i = 0; i < count; ++i) buffer[i] = bytes[offset + i];
    return 0;
  }
  uint16_t WriteBytes(uint64_t offset, const uint8_t* buffer, uint32_t count) {
    if (const uint16_t code = Start(Kind::Write, offset, count)) return code;
    if (!writable) return 150;
    unflushed_.push_back({offset,
                          {bytes.begin() + static_cast<ptrdiff_t>(offset),
                           bytes.begin() + static_cast<ptrdiff_t>(offset + count)}});
    for (uint32_t i = 0; i < count; ++i) bytes[offset + i] = buffer[i];
    return 0;
  }
  uint16_t FlushWrites() {
    const uint16_t code = Start(Kind::Flush, 0, 0);
    if (code == 150) {
      for (auto undo = unflushed_.rbegin(); undo != unflushed_.rend(); ++undo) {
        std::copy(undo->before.begin(), undo->before.end(),
                  bytes.begin() + static_cast<ptrdiff_t>(undo->offset));
      }
    }
    if (code == 0 || code == 150) unflushed_.clear();
    return code;
  }

  uint16_t Start(Kind kind, uint64_t offset, uint32_t count) {
    log.push_back({kind, offset, count});
    const int n = static_cast<int>(log.size());
    if (before) before(n, *this);
    if (offset > bytes.size() || count > bytes.size() - offset) {
      pastEnd = true;
      return 158;
    }
    if (failAt != 0 && (n == failAt || (failFromThereOn && n > failAt))) return failCode;
    return 0;
  }
};

}  // namespace veskor::testing

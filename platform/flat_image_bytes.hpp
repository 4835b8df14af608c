// The image's bytes where memory is flat (a POSIX host, WebAssembly): a plain array that
// the file services read into and write from in one request. Those builds' own
// image_bytes.hpp make it their ImageBytes; the DOS build keeps its bytes in a far segment.
#pragma once

#include <stdint.h>

namespace veskor {

class FlatImageBytes {
 public:
  static constexpr uint16_t Capacity = 61440;

  // 0-based offsets; the caller keeps them below Capacity.
  uint8_t Get(uint16_t offset) const { return bytes_[offset]; }
  void Set(uint16_t offset, uint8_t value) { bytes_[offset] = value; }

  // For the file services' single read and write requests.
  uint8_t* Data() { return bytes_; }
  const uint8_t* Data() const { return bytes_; }

 private:
  uint8_t bytes_[Capacity] = {};
};

}  // namespace veskor

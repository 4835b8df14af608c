// The image's bytes on a flat-memory host: a plain array in the process's memory.
// The DOS build has its own header of this name that keeps them in a far segment.
#pragma once

#include <stdint.h>

namespace veskor {

class ImageBytes {
 public:
  static constexpr uint16_t kCapacity = 61440;

  // 0-based offsets; the caller keeps them below kCapacity.
  uint8_t Get(uint16_t offset) const { return bytes_[offset]; }
  void Set(uint16_t offset, uint8_t value) { bytes_[offset] = value; }

  // For the host file layer's single read and write requests.
  uint8_t* Data() { return bytes_; }
  const uint8_t* Data() const { return bytes_; }

 private:
  uint8_t bytes_[kCapacity] = {};
};

}  // namespace veskor

// The image's bytes in the WebAssembly module's linear memory: a plain array that the
// page's file services copy the picked file into and the save out of. The core finds
// this header through the web build's include folder.
#pragma once

#include <stdint.h>

namespace veskor {

class ImageBytes {
 public:
  static constexpr uint16_t kCapacity = 61440;

  // 0-based offsets; the caller keeps them below kCapacity.
  uint8_t Get(uint16_t offset) const { return bytes_[offset]; }
  void Set(uint16_t offset, uint8_t value) { bytes_[offset] = value; }

  // For the page's single read and write requests.
  uint8_t* Data() { return bytes_; }
  const uint8_t* Data() const { return bytes_; }

 private:
  uint8_t bytes_[kCapacity] = {};
};

}  // namespace veskor

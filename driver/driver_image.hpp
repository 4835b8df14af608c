// The driver file's bytes in memory.
#pragma once

#include <stdint.h>

#include "image_bytes.hpp"

namespace veskor {

inline constexpr uint16_t MaxDriverSize = 61440;
static_assert(ImageBytes::Capacity == MaxDriverSize);

// The driver file's bytes at 1-based positions 1 to MaxDriverSize, and the count loaded.
// Every access goes through At and Put, which never leave the loaded bytes: a position
// outside 1..size reads as 0 and is never written.
struct DriverImage {
  ImageBytes bytes;
  uint16_t size = 0;

  bool Loaded(int32_t position) const { return position >= 1 && position <= size; }
  uint8_t At(int32_t position) const {
    return Loaded(position) ? bytes.Get(static_cast<uint16_t>(position - 1)) : 0;
  }
  bool Put(int32_t position, uint8_t value) {
    if (!Loaded(position)) return false;
    bytes.Set(static_cast<uint16_t>(position - 1), value);
    return true;
  }
};

}  // namespace veskor

// The FAT layer's small helpers: numbers as the disk stores them (little-endian, and the
// VHD footer's big-endian), and a number written into a text in decimal.
#pragma once

#include <stdint.h>

#include "platform/text.hpp"

namespace veskor::fat {

inline uint16_t Le16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}
inline uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
inline uint32_t Be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | static_cast<uint32_t>(p[3]);
}

template <uint16_t N>
void AppendDecimal(Text<N>& text, uint64_t n) {
  char digits[20];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  while (count > 0) text.Append(static_cast<uint8_t>(digits[--count]));
}

}  // namespace veskor::fat

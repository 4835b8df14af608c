// Comparing a driver's bytes with those its load read, for the saves' checks and their
// writes of only what changed. Blocks of a fixed length with no early exit inside are
// what the compiler turns into vector instructions; a byte-by-byte loop that stops at the
// first difference it cannot.
#pragma once

#include <stdint.h>

namespace veskor {

inline constexpr uint32_t CompareBlock = 64;

// Whether the CompareBlock bytes at a and at b are the same.
inline bool SameBlock(const uint8_t* a, const uint8_t* b) {
  uint8_t difference = 0;
  for (uint32_t i = 0; i < CompareBlock; ++i) difference |= static_cast<uint8_t>(a[i] ^ b[i]);
  return difference == 0;
}

// The first position from from on, before end, where a and b differ; end where none does.
inline uint32_t FirstDifference(const uint8_t* a, const uint8_t* b, uint32_t from, uint32_t end) {
  while (end - from >= CompareBlock && SameBlock(a + from, b + from)) from += CompareBlock;
  while (from < end && a[from] == b[from]) ++from;
  return from;
}

inline bool SameBytes(const uint8_t* a, const uint8_t* b, uint32_t count) {
  return FirstDifference(a, b, 0, count) == count;
}

}  // namespace veskor

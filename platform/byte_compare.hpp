// Comparing a driver's bytes with those its load read, for the saves' checks and their
// writes of only what changed. Blocks of a fixed length with no early exit inside are
// what the compiler turns into vector instructions; a byte-by-byte loop that stops at the
// first difference it cannot.
#pragma once

#include <stdint.h>

namespace veskor {

inline constexpr uint32_t CompareBlock = 64;

using Sixteen = uint8_t __attribute__((vector_size(16)));

inline Sixteen LoadSixteen(const uint8_t* at) {
  Sixteen bytes;
  __builtin_memcpy(&bytes, at, 16);
  return bytes;
}

inline bool NoneSet(Sixteen bits) {
  uint64_t halves[2];
  __builtin_memcpy(halves, &bits, 16);
  return (halves[0] | halves[1]) == 0;
}

// Whether the CompareBlock bytes at a and at b are the same: sixteen bytes at a time,
// which the host's compiler does in vector registers.
inline bool SameBlock(const uint8_t* a, const uint8_t* b) {
  Sixteen difference = {};
  for (uint32_t i = 0; i < CompareBlock; i += 16) {
    difference |= LoadSixteen(a + i) ^ LoadSixteen(b + i);
  }
  return NoneSet(difference);
}

// The first position from from on, before end, where a and b differ; end where none does.
inline uint32_t FirstDifference(const uint8_t* a, const uint8_t* b, uint32_t from, uint32_t end) {
  while (end - from >= CompareBlock && SameBlock(a + from, b + from)) from += CompareBlock;
  while (from < end && a[from] == b[from]) ++from;
  return from;
}

// Whether the count bytes at a and at b are the same; for checks that expect them to be,
// so it looks at every byte without stopping early.
inline bool SameBytes(const uint8_t* a, const uint8_t* b, uint32_t count) {
  Sixteen difference = {};
  uint32_t at = 0;
  for (; count - at >= 16; at += 16) difference |= LoadSixteen(a + at) ^ LoadSixteen(b + at);
  uint8_t rest = 0;
  for (; at < count; ++at) rest = static_cast<uint8_t>(rest | (a[at] ^ b[at]));
  return NoneSet(difference) && rest == 0;
}

}  // namespace veskor

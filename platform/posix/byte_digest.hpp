// A digest of a driver's bytes, for the host save's check that the file still holds what
// the load read without a copy of them: two 64-bit lanes mixed word by word, so that a
// change of any byte changes it but by a chance that does not matter (about 2^-64).
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

namespace veskor {

// The save's check and its write read the file in pieces of this size (a multiple of 8,
// so that the digest's words fall alike however it is fed).
inline constexpr uint32_t PieceBytes = 16384;

class ByteDigest {
 public:
  // Adds count bytes; each call but the last must bring a multiple of 8 bytes.
  void Add(const uint8_t* bytes, size_t count) {
    size_t at = 0;
    for (; at + 8 <= count; at += 8) {
      uint64_t word;
      memcpy(&word, bytes + at, 8);
      Mix(word);
    }
    if (at < count) {
      uint64_t word = 0;
      memcpy(&word, bytes + at, count - at);
      Mix(word ^ (static_cast<uint64_t>(count - at) << 59));
    }
    length_ += count;
  }
  bool operator==(const ByteDigest& other) const {
    return a_ == other.a_ && b_ == other.b_ && length_ == other.length_;
  }

 private:
  static uint64_t Rotate(uint64_t x, int by) { return x << by | x >> (64 - by); }
  void Mix(uint64_t word) {
    a_ = Rotate(a_ ^ word, 29) * 0x9E3779B97F4A7C15u;
    b_ = (Rotate(b_ + word, 37) ^ a_) * 0xFF51AFD7ED558CCDu;
  }

  uint64_t a_ = 0x243F6A8885A308D3u;
  uint64_t b_ = 0x13198A2E03707344u;
  uint64_t length_ = 0;
};

}  // namespace veskor

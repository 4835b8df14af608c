// Fixed-capacity 8-bit text, in the manner of Pascal's string[N]: no heap, and a
// value longer than the capacity is cut at that bound. Shared by the core and every
// platform layer, so it uses nothing beyond the freestanding headers.
#pragma once

#include <stdint.h>

namespace veskor {

template <uint16_t N>
class Text {
 public:
  static constexpr uint16_t Capacity = N;

  Text() = default;
  Text(const char* s) { Assign(s); }  // NOLINT: texts are built from literals everywhere

  uint16_t Length() const { return length_; }
  bool Empty() const { return length_ == 0; }
  bool Full() const { return length_ == Capacity; }
  // True once a character was dropped because the text was full.
  bool WasCut() const { return cut_; }

  // 0-based character access; outside the text reads as 0.
  uint8_t At(uint16_t index) const { return index < length_ ? chars_[index] : 0; }
  uint8_t Last() const { return length_ > 0 ? chars_[length_ - 1] : 0; }

  void Clear() {
    length_ = 0;
    cut_ = false;
  }
  void Append(uint8_t c) {
    if (length_ < Capacity) {
      chars_[length_++] = c;
    } else {
      cut_ = true;
    }
  }
  void Append(const char* s) {
    while (*s != '\0') Append(static_cast<uint8_t>(*s++));
  }
  template <uint16_t Other>
  void Append(const Text<Other>& other) {
    for (uint16_t i = 0; i < other.Length(); ++i) Append(other.At(i));
    if (other.WasCut()) cut_ = true;
  }
  void Assign(const char* s) {
    Clear();
    Append(s);
  }
  template <uint16_t Other>
  void Assign(const Text<Other>& other) {
    Clear();
    Append(other);
  }

  bool Equals(const char* s) const {
    uint16_t i = 0;
    for (; s[i] != '\0'; ++i) {
      if (i >= length_ || chars_[i] != static_cast<uint8_t>(s[i])) return false;
    }
    return i == length_;
  }

  // Writes the text and a terminating 0 into out (at least Capacity + 1 bytes).
  void CopyZ(char* out) const {
    for (uint16_t i = 0; i < length_; ++i) out[i] = static_cast<char>(chars_[i]);
    out[length_] = '\0';
  }

 private:
  uint16_t length_ = 0;
  bool cut_ = false;
  uint8_t chars_[Capacity] = {};
};

// The driver file name: every open and create uses it unchanged.
using FileName = Text<255>;

}  // namespace veskor

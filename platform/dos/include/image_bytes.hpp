// The image's bytes on DOS: 61,440 bytes in a segment of their own above the program,
// since the .COM's one 64 KiB segment already holds its code, data and stack. Every
// access loads FS itself, so nothing that DOS, the BIOS or a resident program does to
// FS in between can misdirect it.
#pragma once

#include <stdint.h>

namespace veskor {

class ImageBytes {
 public:
  static constexpr uint16_t Capacity = 61440;

  // The entry point places the bytes once, before anything reads them.
  void Place(uint16_t segment) { segment_ = segment; }
  // For the DOS file layer, which reads and writes with DS set to this segment.
  uint16_t Segment() const { return segment_; }

  // 0-based offsets; the caller keeps them below Capacity.
  uint8_t Get(uint16_t offset) const {
    uint8_t value;
    asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%2), %0"
                 : "=q"(value)
                 : "r"(segment_), "r"(static_cast<uint32_t>(offset))
                 : "memory");
    return value;
  }
  void Set(uint16_t offset, uint8_t value) {
    asm volatile("movw %w0, %%fs\n\tmovb %b2, %%fs:(%1)"
                 :
                 : "r"(segment_), "r"(static_cast<uint32_t>(offset)), "q"(value)
                 : "memory");
  }

 private:
  uint16_t segment_ = 0;
};

}  // namespace veskor

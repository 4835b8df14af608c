// The image's bytes where memory is flat (a POSIX host, WebAssembly): a plain array that
// the file services read into and write from in one request. Those builds' own
// image_bytes.hpp make it their ImageBytes; the DOS build keeps its bytes in a far segment.
//
// It also remembers the bytes as the last read left them, for the saves' checks that the
// file still holds them and for their writes of only what changed: the first Set that
// changes a block keeps that block's loaded bytes aside. A change of the choice byte keeps
// one block, never a copy of the whole driver.
#pragma once

#include <stdint.h>

#include "platform/byte_compare.hpp"

namespace veskor {

class FlatImageBytes {
 public:
  static constexpr uint16_t Capacity = 61440;
  static constexpr uint16_t KeptBlock = 4096;

  // 0-based offsets; the caller keeps them below Capacity.
  uint8_t Get(uint16_t offset) const { return bytes_[offset]; }
  void Set(uint16_t offset, uint8_t value) {
    if (bytes_[offset] == value) return;
    const uint16_t block = offset / KeptBlock;
    if (!Kept(block)) {
      const uint32_t start = static_cast<uint32_t>(block) * KeptBlock;
      for (uint32_t i = start; i < start + KeptBlock; ++i) loaded_[i] = bytes_[i];
      kept_ = static_cast<uint16_t>(kept_ | 1u << block);
    }
    bytes_[offset] = value;
  }

  // For the file services' single read and write requests. A service that asks below what
  // was loaded calls MarkLoaded after each read into Data().
  uint8_t* Data() { return bytes_; }
  const uint8_t* Data() const { return bytes_; }

  // What the bytes hold now is what was loaded.
  void MarkLoaded() { kept_ = 0; }

  // Whether the count bytes at piece are the loaded ones from offset on.
  bool SameAsLoaded(const uint8_t* piece, uint32_t offset, uint32_t count) const {
    while (count > 0) {
      const uint32_t block = offset / KeptBlock;
      const uint32_t left = (block + 1) * KeptBlock - offset;
      const uint32_t n = count < left ? count : left;
      const uint8_t* loaded = (Kept(block) ? loaded_ : bytes_) + offset;
      if (!SameBytes(piece, loaded, n)) return false;
      piece += n;
      offset += n;
      count -= n;
    }
    return true;
  }

  // The first offset from from on, before end, where the bytes differ from those loaded;
  // end where none does.
  uint32_t NextChange(uint32_t from, uint32_t end) const {
    while (from < end) {
      const uint32_t block = from / KeptBlock;
      uint32_t blockEnd = (block + 1) * KeptBlock;
      if (blockEnd > end) blockEnd = end;
      if (Kept(block)) {
        from = FirstDifference(loaded_, bytes_, from, blockEnd);
        if (from < blockEnd) return from;
      }
      from = blockEnd;
    }
    return end;
  }

  // The end of the changed bytes that start at from: the first offset after it, before
  // end, that holds its loaded byte; end where none does.
  uint32_t ChangeEnd(uint32_t from, uint32_t end) const {
    while (from < end && Kept(from / KeptBlock) && loaded_[from] != bytes_[from]) ++from;
    return from;
  }

 private:
  bool Kept(uint32_t block) const { return (kept_ >> block & 1u) != 0; }

  uint8_t bytes_[Capacity] = {};
  uint8_t loaded_[Capacity] = {};  // a block's loaded bytes, once a Set has changed it
  uint16_t kept_ = 0;              // which blocks loaded_ holds, a bit each
};

}  // namespace veskor

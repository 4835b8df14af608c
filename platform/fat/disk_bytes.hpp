// The bytes of a disk image, as the build that holds the image reaches them: the POSIX
// host through the image file's descriptor, the page through its JavaScript. The FAT
// layer reads and writes an image only through this, so it needs nothing of either host.
#pragma once

#include <stdint.h>

#include "platform/pending_result.hpp"

namespace veskor {

// Each request leaves its raw DOS result code pending, as the file services' requests do
// (platform/pending_result.hpp): 0 when it did all it was asked.
class DiskBytes : public PendingResult {
 public:
  // The image's length in bytes, fixed for the run. The layer never asks for a byte at or
  // past it.
  virtual uint64_t Size() = 0;
  // Reads count bytes at offset into buffer; a short read is a failure too (158, sector
  // not found, where the image ends first).
  virtual void Read(uint64_t offset, uint8_t* buffer, uint32_t count) = 0;
  // Writes count bytes at offset (150 where the image cannot be written).
  virtual void Write(uint64_t offset, const uint8_t* buffer, uint32_t count) = 0;
  // Makes every write so far durable (fsync on a host).
  virtual void Flush() = 0;
  // False where no write can succeed (an image opened read-only, a read-only medium):
  // the layer then refuses an open for writing as DOS refuses a write-protected disk.
  virtual bool Writable() = 0;
  // Asked by the save before it writes; leaves 0 while the name the image was opened by
  // still leads to it; ChangedSinceLoad once the name leads to another file or to none (a
  // copy moved over it, removed, a link re-pointed); a raw DOS code when that cannot be
  // told. A disk without a name of its own has nothing to check.
  virtual void CheckName() { Leave(0); }

 protected:
  ~DiskBytes() = default;
};

}  // namespace veskor

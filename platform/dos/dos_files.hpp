// The DOS file services: INT 21h open (3Dh, access mode 2), create (3Ch), read (3Fh),
// write (40h) and close (3Eh). The save reuses the existing file (3Dh, write access),
// cuts it to length at its close and commits it (68h, DOS 3.30 and later) before closing
// it, as on the host. A critical error during any of them is failed at once by the INT 24h
// handler, which leaves 150 + its number as the request's code.
#pragma once

#include <stdint.h>

#include "platform/services.hpp"

namespace veskor::dos {

class DosFiles final : public FileServices {
 public:
  FileHandle OpenReadWrite(const FileName& name) override;
  FileHandle OpenForSave(const FileName& name) override;
  uint16_t Read(FileHandle handle, ImageBytes& into, uint16_t count) override;
  uint16_t Write(FileHandle handle, const ImageBytes& from, uint16_t count) override;
  void Close(FileHandle handle) override;

 private:
  // Makes the request's code pending; returns AX, or 0 when the request failed.
  uint16_t Finish(bool carry, uint16_t ax);

  FileHandle saveHandle_ = -1;  // the handle the save writes, cut to length at its close
  char path_[FileName::Capacity + 1] = {};
};

}  // namespace veskor::dos

// The DOS file services: INT 21h open (3Dh, access mode 2), read (3Fh), write (40h) and
// close (3Eh). The save reuses the existing file (3Dh, write access) only while its length
// and time stamp (5700h) are those of the load's read, so it needs no cut, and commits it
// (68h, DOS 3.30 and later) before closing it, as on the host. A critical error during
// any of them is failed at once by the INT 24h handler, which leaves 150 + its number as the
// request's code.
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

  // A new file, or an existing one emptied (3Ch): for the test helpers' own files, never
  // the save's.
  FileHandle Create(const FileName& name);

 private:
  // What DOS tells of a file's contents: its time stamp and length.
  struct FileStamp {
    uint16_t time = 0;
    uint16_t date = 0;
    uint16_t sizeLow = 0;
    uint16_t sizeHigh = 0xFFFF;  // no file is this long: matches nothing
    bool operator==(const FileStamp&) const = default;
  };

  // INT 21h ax (3Dh with its access mode, or 3Ch) on name, its code left pending.
  FileHandle Open(uint16_t ax, const FileName& name);
  // Makes the request's code pending; returns AX, or 0 when the request failed.
  uint16_t Finish(bool carry, uint16_t ax);
  // The open file's stamp; leaves its file pointer at the start. False if DOS failed.
  static bool StampOf(FileHandle handle, FileStamp& stamp);

  FileHandle saveHandle_ = -1;  // the handle the save writes, committed at its close
  FileStamp loaded_;            // the file as the load's read found it
  char path_[FileName::Capacity + 1] = {};
};

}  // namespace veskor::dos

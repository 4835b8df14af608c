#pragma once

#include <stdint.h>

#include "driver/driver_image.hpp"
#include "driver/io_status.hpp"
#include "platform/services.hpp"

namespace veskor {

// The file request that a load or save stopped at. Changed: the save's open found that
// the name no longer leads to the file that was loaded, as it was.
enum class FileStep : uint8_t { None, Open, Changed, Read, Write, Close };

// What a file operation did: the step it failed at and that step's class, or None and
// Success; and whether a save had sent bytes to the file before it failed (never when
// the disk refused them as write-protected, at the write, the commit or the close).
struct IoResult {
  IoStatus status = IoStatus::Success;
  FileStep failedAt = FileStep::None;
  bool wrote = false;
  bool Failed() const { return failedAt != FileStep::None; }
};

// Opens name for reading and writing and closes it again; failedAt Open says that it
// does not open, Close that its close failed.
IoResult ProbeFile(FileServices& files, const FileName& name);
// Reads the whole file into the image; its size is the count read (0 after a failed read).
IoResult LoadImage(FileServices& files, const FileName& name, DriverImage& image);
// Writes the image's loaded bytes back under the same name and commits them at the close.
// A file that is no longer the one loaded fails at Changed and is not written. A write
// that comes back short fails at Write with Success as its class (a short transfer is no
// error of its own) and stops before the close.
IoResult SaveImage(FileServices& files, const FileName& name, const DriverImage& image);

}  // namespace veskor

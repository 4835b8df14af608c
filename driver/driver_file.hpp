#pragma once

#include "app/messages.hpp"
#include "console/console.hpp"
#include "driver/driver_image.hpp"
#include "platform/services.hpp"

namespace veskor {

// Whether the file opens for reading and writing; leaves nothing open. Writes nothing,
// unless the close fails: then the run ends here.
IoStatus ProbeFile(Console& console, FileServices& files, const FileName& name);
// Reads the whole file into the image; returns only when it fits (size below MaxDriverSize).
void LoadDriver(Console& console, FileServices& files, const FileName& name, DriverImage& image);
// Writes the image's loaded bytes back under the same name; returns after "Saved!".
void SaveDriver(Console& console, FileServices& files, const FileName& name,
                const DriverImage& image);

}  // namespace veskor

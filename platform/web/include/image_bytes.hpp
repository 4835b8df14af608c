// The image's bytes in the WebAssembly module's linear memory: a plain array that the
// page's file services copy the picked file into and the save out of. The core finds
// this header through the web build's include folder.
#pragma once

#include "platform/flat_image_bytes.hpp"

namespace veskor {

using ImageBytes = FlatImageBytes;

}  // namespace veskor

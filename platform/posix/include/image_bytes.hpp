// The image's bytes on a POSIX host: a plain array in the process's memory.
#pragma once

#include "platform/flat_image_bytes.hpp"

namespace veskor {

using ImageBytes = FlatImageBytes;

}  // namespace veskor

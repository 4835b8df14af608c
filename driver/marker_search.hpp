#pragma once

#include <stdint.h>

#include "console/console.hpp"
#include "driver/driver_image.hpp"

namespace veskor {

// Finds the LAN-driver signature and the card marker behind it, or refuses the file and
// ends the run. Both positions are 1-based and non-zero on return.
void FindMarkers(Console& console, const DriverImage& image, uint16_t& signaturePos,
                 uint16_t& cardPos);

// The lowest position from first to last (inclusive, 32-bit) at which marker matches
// within the loaded bytes; 0 when none does.
uint16_t ScanForMarker(const DriverImage& image, int32_t first, int32_t last, const char* marker,
                       uint8_t length);

}  // namespace veskor

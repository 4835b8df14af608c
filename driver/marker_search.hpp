#pragma once

#include <stdint.h>

#include "driver/driver_image.hpp"

namespace veskor {

// The LAN-driver signature and the card marker behind it: 1-based positions, 0 where
// the marker is missing.
struct Markers {
  uint16_t signaturePos = 0;
  uint16_t cardPos = 0;
  bool Found() const { return signaturePos != 0 && cardPos != 0; }
};

// Finds the signature, then "D-Link " behind it, or else "NetWare " behind it.
Markers FindMarkers(const DriverImage& image);

// The lowest position from first to last (inclusive, 32-bit) at which marker matches
// within the loaded bytes; 0 when none does.
uint16_t ScanForMarker(const DriverImage& image, int32_t first, int32_t last, const char* marker,
                       uint8_t length);

}  // namespace veskor

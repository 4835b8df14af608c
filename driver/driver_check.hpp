// Whether a loaded file is a driver the program works on: the tests the run makes after
// the load, in its order, shared with the driver search so that both accept the same files.
#pragma once

#include <stdint.h>

#include "driver/config_block.hpp"
#include "driver/driver_image.hpp"
#include "driver/marker_search.hpp"

namespace veskor {

enum class DriverVerdict : uint8_t {
  Accepted,     // markers and configuration read
  TooLarge,     // the load filled the whole image
  Unsupported,  // no signature, or no card marker behind it
};

// Finds the markers and reads the configuration (every field but choice) of a loaded image.
DriverVerdict ExamineDriver(const DriverImage& image, Markers& markers, DriverConfig& config);

// The description of the configuration the driver uses now, without the blanks that fill
// it out; empty when the driver's current choice is not one it offers.
Text<layout::DescriptionLength> CurrentDescription(const DriverConfig& config);

}  // namespace veskor

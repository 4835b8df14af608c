#pragma once

#include <stdint.h>

#include "driver/driver_image.hpp"
#include "driver/driver_layout.hpp"
#include "platform/text.hpp"

namespace veskor {

inline constexpr int16_t MaxConfigs = 16;

struct DriverConfig {
  int16_t currentChoice = 0;
  int16_t choice = 0;  // negative: none chosen yet
  int16_t count = 0;   // at most MaxConfigs: only the first 16 configurations are offered
  Text<layout::CardVersionLength> cardVersion;
  Text<layout::NovellVersionLength> novellVersion;
  Text<layout::DescriptionLength> descriptions[MaxConfigs];
};

// Fills every field but choice from the image. Bytes beyond the loaded ones read as 0,
// so a text that runs past them ends at the last loaded byte.
void ReadDriverConfig(const DriverImage& image, uint16_t signaturePos, uint16_t cardPos,
                      DriverConfig& config);

// Writes choice into the current-choice byte. A value outside 0-255, or a byte beyond the
// loaded ones, is never written; returns whether the byte was written.
bool StoreChoice(DriverImage& image, uint16_t signaturePos, int16_t choice);

}  // namespace veskor

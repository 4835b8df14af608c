#pragma once

#include <stdint.h>

#include "driver/driver_image.hpp"
#include "driver/driver_layout.hpp"
#include "platform/text.hpp"

namespace veskor {

inline constexpr int16_t MaxConfigs = 16;

// What the driver holds about its configurations, as read from the image.
struct DriverConfig {
  int16_t currentChoice = 0;
  int16_t count = 0;  // at most MaxConfigs: only the first 16 configurations are offered
  Text<layout::CardVersionLength> cardVersion;
  Text<layout::NovellVersionLength> novellVersion;
  Text<layout::DescriptionLength> descriptions[MaxConfigs];
};

// The configuration the user picked, on the command line or on the list, where it is the
// highlighted one until Enter. The run keeps it beside the driver's record.
struct Pick {
  bool made = false;
  int16_t number = 0;  // 0 to MaxConfigs - 1 once made

  // Made, and one of the count configurations the driver offers.
  bool Within(int16_t count) const { return made && number < count; }
};

// Fills the record from the image. Bytes beyond the loaded ones read as 0,
// so a text that runs past them ends at the last loaded byte.
void ReadDriverConfig(const DriverImage& image, uint16_t signaturePos, uint16_t cardPos,
                      DriverConfig& config);

// Writes choice into the current-choice byte. A value outside 0-255, or a byte beyond the
// loaded ones, is never written; returns whether the byte was written.
bool StoreChoice(DriverImage& image, uint16_t signaturePos, int16_t choice);

}  // namespace veskor

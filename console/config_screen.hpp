#pragma once

#include <stdint.h>

#include "console/console.hpp"
#include "driver/config_block.hpp"

namespace veskor {

// Draws the full configuration screen: banner, version texts, the framed list with the
// stored configuration marked, the left-hand panel and the hint line.
void ShowConfigScreen(Console& console, const DriverConfig& config, uint16_t fileSize);

// Draws columns 24-78 of the list row of configuration position, highlighted or plain.
void DrawConfigRow(Console& console, const DriverConfig& config, int16_t position,
                   bool highlighted);

// How the user left the list.
enum class Selection : uint8_t {
  Chosen,  // Enter: the highlighted configuration is the pick
  Left,    // Esc alone: the hint line is blanked and the cursor is on row 24
};

// Lets the user move the highlight over the list until Enter or Esc. The highlight is
// the pick: it starts on a pick within the list, else on the stored configuration.
Selection SelectConfig(Console& console, const DriverConfig& config, Pick& pick);

}  // namespace veskor

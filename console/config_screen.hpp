#pragma once

#include <stdint.h>

#include "console/console.hpp"
#include "driver/config_block.hpp"

namespace veskor {

// The title row of the banner and of the configuration screen, without the version.
inline constexpr const char* kTitle =
    "VESKOR     The Handy Dandy utility for configuring an IPX driver.     ver ";
inline constexpr const char* kCopyright = "Copyright (C) 1991-2026 The VESKOR authors.";

// Draws the full configuration screen: banner, version texts, the framed list with the
// stored configuration marked, the left-hand panel and the hint line.
void ShowConfigScreen(Console& console, const DriverConfig& config, uint16_t fileSize);

// Draws columns 24-78 of the list row of configuration position, highlighted or plain.
void DrawConfigRow(Console& console, const DriverConfig& config, int16_t position,
                   bool highlighted);

// Lets the user move over the list and returns with the pick in config.choice on Enter;
// Esc ends the run without saving.
void SelectConfig(Console& console, DriverConfig& config);

}  // namespace veskor

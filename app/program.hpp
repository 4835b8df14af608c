#pragma once

#include <stdint.h>

#include "app/arguments.hpp"
#include "console/console.hpp"
#include "driver/config_block.hpp"
#include "driver/driver_image.hpp"
#include "platform/services.hpp"

namespace veskor {

// The objects that live for the whole run; the entry point gives them static storage.
struct RunObjects {
  FileName name;
  DriverImage image;
  uint16_t signaturePos = 0;
  uint16_t cardPos = 0;
  DriverConfig config;
};

// Prepares the console for the run: cursor hidden, white on blue, screen cleared.
void SetUpConsole(Console& console);

// The whole run, from the banner to the end; never returns.
[[noreturn]] void RunProgram(Console& console, FileServices& files, const Arguments& arguments,
                             RunObjects& run);

}  // namespace veskor

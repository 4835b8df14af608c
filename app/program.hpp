#pragma once

#include <stdint.h>

#include "app/arguments.hpp"
#include "app/find_driver.hpp"
#include "app/messages.hpp"
#include "console/console.hpp"
#include "driver/config_block.hpp"
#include "driver/driver_image.hpp"
#include "driver/marker_search.hpp"
#include "platform/services.hpp"

namespace veskor {

// The objects that live for the whole run; the entry point gives them static storage.
struct RunObjects {
  FileName name;
  DriverImage image;
  Markers markers;
  DriverConfig config;
  Pick pick;
};

// Prepares the console for the run: cursor hidden, white on blue, screen cleared.
void SetUpConsole(Console& console);

// The whole run, from the banner to its end; returns how it ended, from which the entry
// point takes its exit code. A break ends the process from within a console write instead.
// failedName: whether a named file that does not open leaves the search to other names.
RunEnd RunProgram(Console& console, FileServices& files, const Arguments& arguments,
                  RunObjects& run, FailedName failedName = FailedName::TriesOthers);

}  // namespace veskor

#pragma once

#include <stdint.h>

#include "app/arguments.hpp"
#include "console/console.hpp"
#include "platform/services.hpp"

namespace veskor {

// How the search for the driver file ended.
enum class DriverSearch : uint8_t {
  Found,         // name is a file that opens
  UsageAsked,    // the command line asked for the usage text: nothing more was probed
  NoDriverFile,  // nothing opened, a probe's close failed or a name was too long to hold:
                 // its error ends the last row
};

// Probes the names the command line proposes, in order, then "IPX.COM" when none
// opened, writing a "Checking: " row for each and the error of each that fails; the
// first that opens is the driver file. A usage request ends the search after the names
// before it, without the default.
DriverSearch FindDriver(Console& console, FileServices& files, const CommandLine& line,
                        FileName& name);

}  // namespace veskor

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

// What a named file that does not open leads to. On DOS the search goes on with the next
// name and in the end "IPX.COM"; a host run from scripts ends there instead, so that no
// driver the user did not name is reconfigured.
enum class FailedName : uint8_t { TriesOthers, EndsSearch };

// Probes the names the command line proposes, in order, then "IPX.COM" when none
// opened, writing a "Checking: " row for each and the error of each that fails; the
// first that opens is the driver file. A usage request ends the search after the names
// before it, without the default. With EndsSearch the default is probed only when the
// command line names no file.
DriverSearch FindDriver(Console& console, FileServices& files, const CommandLine& line,
                        FileName& name, FailedName failedName = FailedName::TriesOthers);

}  // namespace veskor

#pragma once

#include <stdint.h>

#include "console/console.hpp"
#include "driver/config_block.hpp"
#include "platform/services.hpp"

namespace veskor {

// The command line as words, in order; each word is a 0-terminated string. The DOS
// build splits its command tail into them, a host passes its process arguments.
struct Arguments {
  int count = 0;
  const char* const* words = nullptr;
};

// The choice that a one- or two-character argument gives, before the bound of 15.
int16_t ChoiceFromArgument(const Text<255>& argument);
// The name probed for a file name argument: "IPX.COM" after a trailing path separator,
// ".COM" unless a "." stands fourth from the end.
void CompleteFileName(FileName& name);

// How the command line was settled.
enum class ArgumentsOutcome : uint8_t {
  DriverFound,   // name is a file that opens; config.choice is set
  UsageShown,    // "?" or "/?": the usage text is on the screen
  NoDriverFile,  // nothing opened (or a probe's close failed): its error ends the last row
};

// Settles the driver file name (one that opens) and config.choice, writing a
// "Checking: " row for every name probed.
ArgumentsOutcome ParseArguments(Console& console, FileServices& files, const Arguments& arguments,
                                FileName& name, DriverConfig& config);

}  // namespace veskor

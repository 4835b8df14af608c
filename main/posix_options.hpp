// The host's command line, read as a Unix tool reads its own: the host's options (--help,
// --version, the disk-image options and --find), "--" to end them, and any other word
// that looks like an option refused, so that a mistyped option is never taken for a file
// name. The words left keep the program's command-line rules. The exit statuses a
// script tells the run's ends by are here too.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "app/messages.hpp"

namespace veskor {

enum class HostOption { None, Help, Version };

// What the command line asks for.
struct HostCommand {
  HostOption option = HostOption::None;  // --help (-h) or --version: answered, nothing else
  const char* image = nullptr;           // -i IMAGE, --image IMAGE, --image=IMAGE
  uint8_t partition = 0;                 // --partition N (or =N); 0: not given
  bool find = false;                     // --find: list drivers instead of a run
  bool null = false;                     // --null (-0): --find's fields end with a NUL byte
  // The other words, in order: the program's file names and choices, or --find's paths.
  std::vector<const char*> words;
  std::string error;  // a usage error, for "veskor: ..."
};

// False with command.error set on a usage error: an option that is not the program's, an
// option without its value, or one given twice. A word "-" and a digit is a choice, not an
// option; every word after "--" is one of the words. An answer option (--help, --version)
// ends the reading where it stands.
bool ParseHostCommand(int count, const char* const* words, HostCommand& command);

// The exit statuses: reconfigured (or usage asked for), not reconfigured, a usage error or
// an image that cannot be used, the driver may be reconfigured.
inline constexpr int ExitReconfigured = 0;
inline constexpr int ExitNotReconfigured = 1;
inline constexpr int ExitUsage = 2;
inline constexpr int ExitMayBeReconfigured = 3;

// The exit status of a run that ended as end.
int HostExitStatus(RunEnd end);

// Writes the option's text to out; false when it could not all be written.
bool WriteHostOption(HostOption option, FILE* out);

}  // namespace veskor

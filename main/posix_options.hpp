// The host's own options, --help (-h) and --version: they print to standard output and
// end the run before the program takes the terminal or opens any file. Every other
// argument keeps the program's command-line rules.
#pragma once

#include <stdio.h>

namespace veskor {

enum class HostOption { None, Help, Version };

// The first argument that is exactly "--help", "-h" or "--version", wherever it stands.
HostOption FindHostOption(int count, const char* const* words);

// Writes the option's text to out; false when it could not all be written.
bool WriteHostOption(HostOption option, FILE* out);

}  // namespace veskor

// The host's own options, --help (-h) and --version: they print to standard output and
// end the run before the program takes the terminal or opens any file. Every other
// argument keeps the program's command-line rules.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

namespace veskor {

enum class HostOption { None, Help, Version };

// The first argument that is exactly "--help", "-h" or "--version", wherever it stands.
HostOption FindHostOption(int count, const char* const* words);

// The disk-image options, wherever they stand: -i IMAGE, --image IMAGE (or --image=IMAGE)
// and --partition N (or --partition=N). The other words keep their order in rest and the
// program's command-line rules.
struct ImageOptions {
  const char* image = nullptr;
  uint8_t partition = 0;  // 0: the image's first FAT volume
  std::vector<const char*> rest;
  std::string error;  // a usage error, for "veskor: ..."
};
// False with options.error set on a usage error.
bool TakeImageOptions(int count, const char* const* words, ImageOptions& options);

// Writes the option's text to out; false when it could not all be written.
bool WriteHostOption(HostOption option, FILE* out);

}  // namespace veskor

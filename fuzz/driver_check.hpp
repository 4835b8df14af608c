// One fuzz input checked end to end: the bytes taken as a whole driver file, run through
// the marker search, the configuration read, the configuration screen, a store of every
// possible choice and a whole program run, with what must hold after each step. Shared
// by the libFuzzer target and the regression suite that replays its inputs.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace veskor::fuzzing {

// Empty when every check held, otherwise what broke first.
std::string CheckDriverFile(const uint8_t* data, size_t size);

}  // namespace veskor::fuzzing

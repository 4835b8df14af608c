// One fuzz input checked end to end as a disk image: the bytes (followed by zeros up to a
// hard-disk-sized end, so that FAT16 volumes fit in a short input) searched for a FAT
// volume, bare and in partitions; its folders walked; the search for drivers run over it;
// and whole program runs inside it. What must hold: no read past the image's end, no run
// that ends other than the program ends, at most the one byte of the choice written per
// run, nothing written by the search, and every refusal named.
// Shared by the libFuzzer target and the regression suite that replays its inputs.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace veskor::fuzzing {

// Empty when every check held, otherwise what broke first.
std::string CheckDiskImage(const uint8_t* data, size_t size);

}  // namespace veskor::fuzzing

// --find: the drivers that the program would take, listed one to a line for a script
// (path, configuration in use, its description, the card driver's version text, separated
// by tabs), with no screen and nothing written. A host option only, like --help.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <string>

#include "driver/config_block.hpp"

namespace veskor {

// The search's exit codes: some driver found, none found, nothing could be searched.
inline constexpr int FindFound = 0;
inline constexpr int FindNone = 1;
inline constexpr int FindFailed = 2;

// What the command line asks of a search.
struct FindRequest {
  bool asked = false;             // "--find" stands among the words
  const char* problem = nullptr;  // why the other words make no search; null when they do
  const char* word = nullptr;     // the word that the problem is with
  const char* path = nullptr;     // the tree or file to search; null for the current folder
};

// From the words after the program's name (less the image options): "--find" anywhere,
// and at most one other word, the path.
FindRequest ParseFindRequest(int count, const char* const* words);

// One found driver's line on out: path and texts in the locale's character set (the
// driver's texts are code page 437), control characters in the path shown as "?".
void WriteFoundDriver(FILE* out, const std::string& path, const DriverConfig& config, bool utf8);

// Searches the tree under path (or path itself, when it names a file) and lists every
// driver on out, in name order, folder by folder. Folders and files that cannot be read are
// reported on err and passed over; returns one of the exit codes above.
int FindDriversInTree(const char* path, FILE* out, FILE* err, bool utf8);

// Searches every folder of the FAT volume in the image (partition 0: the first one) and
// lists every driver on out with its DOS path from the root ("NET\IPX.COM"). The image is
// only read, and not locked. An image that cannot be read or holds no usable FAT volume
// gets one line on err and exit code 2.
int FindDriversInImage(const char* image, uint8_t partition, FILE* out, FILE* err, bool utf8);

}  // namespace veskor

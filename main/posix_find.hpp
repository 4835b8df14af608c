// --find: the drivers that the program would take, listed one to a line for a script
// (path, configuration in use, its description, the card driver's version text, separated
// by tabs, or each ended by a NUL byte), with no screen and nothing written. A host
// option only, like --help.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <vector>

namespace veskor {

// The search's exit codes: some driver found, none found, the list is not whole (a path
// or partition could not be searched, the list could not be written, or a driver was
// found that no run can name).
inline constexpr int FindFound = 0;
inline constexpr int FindNone = 1;
inline constexpr int FindFailed = 2;

// Where and how a search writes its list.
struct FindOutput {
  FILE* out = stdout;  // the list
  FILE* err = stderr;  // what could not be searched, and the note on masked paths
  bool utf8 = false;   // the locale's character set is UTF-8
  bool null = false;   // each field ends with a NUL byte, paths byte for byte
};

// Every path listed is one that the run's command line takes as that very file: a
// relative one of one or two characters (which a run reads as a choice) is led by "./"
// (".\\" in an image). A driver that no run can name (its name does not end in a
// three-letter extension, so the run adds ".COM"; its path is longer than the run takes)
// is not listed: err tells it and what to do, and the search ends with FindFailed.

// Searches the tree under each path in turn (or the path itself, when it names a file;
// none: the current folder) and lists every driver on out, in name order, folder by
// folder. Folders and files that cannot be read are reported on err and passed over; a
// path that cannot be searched at all is reported and gives exit code FindFailed, after
// the others are searched. Returns one of the exit codes above.
int FindDriversInTrees(const std::vector<const char*>& paths, const FindOutput& output);

// Searches every folder of the FAT volume in the image and lists every driver on out,
// led by its partition (as --partition takes it, or "bare" for a volume without a
// partition table), with its DOS path from the root ("NET\IPX.COM"). Partition 0 searches
// every FAT partition of the image, n > 0 partition n. The image is only read, and not
// locked. An image that cannot be read or holds no usable FAT volume gets one line on err
// and exit code FindFailed, and so does a partition that cannot be searched.
int FindDriversInImage(const char* image, uint8_t partition, const FindOutput& output);

}  // namespace veskor

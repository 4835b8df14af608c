// The host's side of the image wing: the image opened and its partition found, with what
// is wrong told on standard error, and the damage a run met told after it. Built into the
// host program only (it uses stdio); the page has its own wiring in main/web.cpp.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include "fat_files.hpp"
#include "fat_volume.hpp"
#include "posix_disk.hpp"

namespace veskor {

// Opens the image into disk (forReading as for Open) and finds the FAT volume of the
// partition asked for (0: the first); when either cannot be had, false after one line on
// err that names the image. What the search found is left in found, where given.
bool OpenImageVolume(PosixDisk& disk, const char* image, uint8_t partition, bool forReading,
                     FatVolume& volume, FILE* err, DiskSearch* found = nullptr);

// Tells on err in one line why search found no volume in the image; diskError is the
// system's text for a read that failed, where it is given.
void TellDiskSearch(const DiskSearch& search, const char* image, const char* diskError, FILE* err);

// Tells on err, after the run, what a request of it last met inside the image when it
// failed (its damage, or a read that failed, with the system's text for it), and which
// partition a save changed where the image holds several FAT volumes; nothing else.
void ReportImageRun(const FatFiles& files, const PosixDisk& disk, const DiskSearch& search,
                    const char* imageName, FILE* err);

}  // namespace veskor

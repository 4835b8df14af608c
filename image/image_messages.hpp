// Every sentence about a disk image: what the image holds instead of a usable FAT volume,
// and what was wrong with it where a request met damage. The FAT layer says what it found;
// these say it to the user, the same way on the host and in the page.
#pragma once

#include "fat_fault.hpp"
#include "fat_volume.hpp"
#include "platform/text.hpp"

namespace veskor {

// The one line that tells the user what the image holds instead of a usable FAT volume,
// beginning with the image's name, without a line end. Containers get the qemu-img
// command that makes a raw image of them.
using DiskMessage = Text<600>;
void DescribeDiskSearch(const DiskSearch& search, const char* imageName, DiskMessage& line);

// What a request met inside the image, as one line without the image's name and without a
// line end: the damage and where it lies, or the read that failed (with diskError, the
// host's own text for it, where there is one; otherwise its DOS code). Empty for no fault.
using FaultMessage = Text<400>;
void DescribeFault(const FatFault& fault, const char* diskError, FaultMessage& line);

// What the search could not read through: "NET\IPX.COM cannot be read: " and the fault
// ("the root folder" for an empty path; nothing after "read" for no fault).
void DescribeUnreadable(const FileName& path, const FatFault& fault, const char* diskError,
                        FaultMessage& line);

}  // namespace veskor

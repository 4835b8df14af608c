// Every sentence about a disk image: what the image holds instead of a usable FAT volume,
// and what was wrong with it where a request met damage. The FAT layer says what it found;
// these say it to the user, the same way on the host and in the page.
#pragma once

#include "fat_volume.hpp"
#include "platform/text.hpp"

namespace veskor {

// The one line that tells the user what the image holds instead of a usable FAT volume,
// beginning with the image's name, without a line end. Containers get the qemu-img
// command that makes a raw image of them.
using DiskMessage = Text<600>;
void DescribeDiskSearch(const DiskSearch& search, const char* imageName, DiskMessage& line);

}  // namespace veskor

// Every driver inside a FAT volume, for --find on an image and for the page: each folder
// is read through, and each file checked as the run checks its driver. Shared by the host
// and the page, so it keeps to the freestanding subset.
#pragma once

#include <stdint.h>

#include "driver/config_block.hpp"
#include "driver/driver_image.hpp"
#include "fat_files.hpp"
#include "fat_volume.hpp"
#include "platform/text.hpp"

namespace veskor {

// Told of each driver found and of each folder or file the search could not read through.
class ImageSearchReport {
 public:
  // path is the DOS path from the root ("NET\IPX.COM"), as the run takes it.
  virtual void Found(const FileName& path, const DriverConfig& config) = 0;
  // A folder (its path; empty for the root) or a file that could not be read through, with
  // what the layer found there (kind None where it found nothing to tell).
  virtual void Unreadable(const FileName& path, const FatFault& fault) = 0;

 protected:
  ~ImageSearchReport() = default;
};

// Searches the whole volume, folder by folder from the root (each folder's files in the
// order of its entries, then its folders), through files, which reads them as the run
// would. A folder met twice (a damaged image's loop) is read once, and the entry that led
// to it again is told as unreadable. Returns the count found.
int SearchImage(FatVolume& volume, FatFiles& files, DriverImage& image, ImageSearchReport& report);

}  // namespace veskor

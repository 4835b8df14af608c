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

// Why a driver found is one the run cannot be given by its path.
enum class Reach : uint8_t {
  PathTooLong,  // its DOS path is longer than a file name the run takes (255 characters)
  TooDeep,      // it lies deeper than a DOS path can reach (64 folders)
};

// Told of each driver found and of each folder or file the search could not read through.
class ImageSearchReport {
 public:
  // path is the DOS path from the root ("NET\IPX.COM"), as the run takes it.
  virtual void Found(const FileName& path, const DriverConfig& config) = 0;
  // A folder (its path; empty for the root) or a file that could not be read through, with
  // what the layer found there (kind None where it found nothing to tell).
  virtual void Unreadable(const FileName& path, const FatFault& fault) = 0;
  // A driver found where the run cannot reach it (path: as far as it could be written).
  virtual void OutOfReach(const FileName& path, Reach why) = 0;
  // The search stopped early: the volume holds more folders than it keeps (folders).
  virtual void Stopped(int32_t folders) = 0;

 protected:
  ~ImageSearchReport() = default;
};

// Searches the whole volume, folder by folder from the root (each folder's files in the
// order of its entries, then its folders; platform/fat/fat_walk.hpp), through files, which
// reads them as the run would. Each folder and cluster is read once: an entry or chain that
// leads to a folder met before is told as unreadable. Returns the count found.
int SearchImage(FatVolume& volume, FatFiles& files, DriverImage& image, ImageSearchReport& report);

}  // namespace veskor

// The seed corpus of the image fuzz target: small volumes from our own FAT builder with
// the sample driver in the root and in a folder, bare, fragmented and in a partition, and
// a FAT16 one; each cut after its last byte that is not zero (the check pads it again).
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "driver_builder.hpp"
#include "fat_image_builder.hpp"
#include "seed_drivers.hpp"

namespace veskor::fuzzing {

inline std::vector<SeedDriver> SeedImages() {
  const std::vector<uint8_t> driver = tools::BuildDriver(tools::SampleLayout()).bytes;
  tools::DriverLayout longer = tools::SampleLayout();
  longer.leading = 1500;
  const std::vector<uint8_t> spread = tools::BuildDriver(longer).bytes;
  const std::vector<tools::FatImageFile> files = {
      {"IPX.COM", driver}, {"NET/IPX.COM", spread}, {"NET/README.TXT", {'h', 'i'}}};
  std::vector<SeedDriver> seeds;
  const auto add = [&seeds](std::string name, std::vector<uint8_t> bytes) {
    while (!bytes.empty() && bytes.back() == 0) bytes.pop_back();
    seeds.push_back(SeedDriver{std::move(name), std::move(bytes)});
  };
  tools::FatImageLayout small;
  small.clusters = 24;
  small.rootEntries = 16;
  add("fat12.img", tools::BuildFatImage(small, files).bytes);
  small.fragmented = true;
  add("fat12-fragmented.img", tools::BuildFatImage(small, files).bytes);
  small.fragmented = false;
  small.sectorsPerCluster = 2;
  add("fat12-partition.img", tools::InPartition(tools::BuildFatImage(small, files).bytes, 1, 1));
  tools::FatImageLayout fat16;
  fat16.type = 16;
  fat16.fats = 1;
  fat16.rootEntries = 16;
  add("fat16.img", tools::BuildFatImage(fat16, files).bytes);
  return seeds;
}

}  // namespace veskor::fuzzing

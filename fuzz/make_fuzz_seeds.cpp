// Writes the seed corpus of a fuzz target into a folder, one file per seed: the driver
// target's, or with --images the image target's:
//   make_fuzz_seeds [--images] FOLDER
#include <stdio.h>

#include <string>

#include "seed_drivers.hpp"
#include "seed_images.hpp"

int main(int argc, char** argv) {
  const bool images = argc == 3 && std::string(argv[1]) == "--images";
  if (argc != 2 && !images) {
    fprintf(stderr, "usage: %s [--images] FOLDER\n", argv[0]);
    return 2;
  }
  const char* folder = argv[argc - 1];
  for (const veskor::fuzzing::SeedDriver& seed :
       images ? veskor::fuzzing::SeedImages() : veskor::fuzzing::SeedDrivers()) {
    const std::string path = std::string(folder) + "/" + seed.name;
    FILE* out = fopen(path.c_str(), "wb");
    if (out == nullptr) {
      perror(path.c_str());
      return 1;
    }
    const bool ok = fwrite(seed.bytes.data(), 1, seed.bytes.size(), out) == seed.bytes.size();
    if (fclose(out) != 0 || !ok) {
      perror(path.c_str());
      return 1;
    }
  }
  return 0;
}

// Writes the seed corpus of the fuzz target into a folder, one file per seed:
//   make_fuzz_seeds FOLDER
#include <stdio.h>

#include <string>

#include "seed_drivers.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  for (const veskor::fuzzing::SeedDriver& seed : veskor::fuzzing::SeedDrivers()) {
    const std::string path = std::string(argv[1]) + "/" + seed.name;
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

// Writes a sample driver, for the demo and for trying VESKOR without a real one:
//   make_sample_driver PATH
#include <stdio.h>

#include "driver_builder.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s PATH\n", argv[0]);
    return 2;
  }
  const veskor::tools::BuiltDriver driver =
      veskor::tools::BuildDriver(veskor::tools::SampleLayout());
  FILE* out = fopen(argv[1], "wb");
  if (out == nullptr) {
    perror(argv[1]);
    return 1;
  }
  const bool ok = fwrite(driver.bytes.data(), 1, driver.bytes.size(), out) == driver.bytes.size();
  if (fclose(out) != 0 || !ok) {
    perror(argv[1]);
    return 1;
  }
  return 0;
}

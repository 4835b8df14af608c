// Writes a sample driver, for the demo and for trying VESKOR without a real one:
//   make_sample_driver PATH
#include <stdio.h>
#include <string.h>

#include "driver_builder.hpp"

namespace {

constexpr const char* Usage =
    "usage: make_sample_driver PATH\n"
    "Writes a sample IPX driver with four configurations to PATH, to try veskor on.\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
    fputs(Usage, stdout);
    return fflush(stdout) == 0 ? 0 : 1;
  }
  if (argc != 2) {
    fputs(Usage, stderr);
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

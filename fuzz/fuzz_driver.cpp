// libFuzzer entry: every input is a whole driver file; a broken check is a crash.
#include <stdio.h>
#include <stdlib.h>

#include "driver_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string broken = veskor::fuzzing::CheckDriverFile(data, size);
  if (!broken.empty()) {
    fprintf(stderr, "driver check broken: %s\n", broken.c_str());
    abort();
  }
  return 0;
}

// libFuzzer entry: every input is a disk image; a broken check is a crash.
#include <stdio.h>
#include <stdlib.h>

#include "image_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string broken = veskor::fuzzing::CheckDiskImage(data, size);
  if (!broken.empty()) {
    fprintf(stderr, "image check broken: %s\n", broken.c_str());
    abort();
  }
  return 0;
}

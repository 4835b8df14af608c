// Preloaded into veskor by the container tests: a system without libnbd, where every
// dlopen of it fails as it does when the library is not installed.
#include <dlfcn.h>
#include <string.h>

extern "C" void* dlopen(const char* file, int mode) {
  using Open = void* (*)(const char*, int);
  static const Open real = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "dlopen"));
  if (file != nullptr && strstr(file, "libnbd") != nullptr) return nullptr;
  return real(file, mode);
}

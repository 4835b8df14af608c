// Preloaded into veskor by the signal tests: the first write request to a regular file
// (the save of the driver) raises the signal named in VESKOR_TEST_SAVE_SIGNAL first, so
// that the signal arrives, deterministically, while the save is under way.
#include <dlfcn.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

bool raised = false;

void RaiseOnce(int fd) {
  if (raised) return;
  const char* name = getenv("VESKOR_TEST_SAVE_SIGNAL");
  struct stat info;
  if (name == nullptr || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return;
  raised = true;
  kill(getpid(), atoi(name));
}

template <typename F>
F Next(const char* symbol) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, symbol));
}

}  // namespace

extern "C" {

ssize_t pwrite(int fd, const void* data, size_t count, off_t offset) {
  using Pwrite = ssize_t (*)(int, const void*, size_t, off_t);
  static const Pwrite next = Next<Pwrite>("pwrite");
  RaiseOnce(fd);
  return next(fd, data, count, offset);
}

ssize_t pwrite64(int fd, const void* data, size_t count, off64_t offset) {
  using Pwrite = ssize_t (*)(int, const void*, size_t, off64_t);
  static const Pwrite next = Next<Pwrite>("pwrite64");
  RaiseOnce(fd);
  return next(fd, data, count, offset);
}

ssize_t write(int fd, const void* data, size_t count) {
  using Write = ssize_t (*)(int, const void*, size_t);
  static const Write next = Next<Write>("write");
  RaiseOnce(fd);
  return next(fd, data, count);
}

}  // extern "C"

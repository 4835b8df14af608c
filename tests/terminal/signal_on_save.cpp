// Preloaded into veskor by the signal tests: the signal named in VESKOR_TEST_SAVE_SIGNAL
// is raised at one step of the save of the driver, named in VESKOR_TEST_SAVE_STEP, so that
// it arrives, deterministically, while the save is under way:
//   open   the save's first step, before it is made: its open of the driver (the first
//          open for writing after the driver was read) or, where the driver is still
//          open from the load, its check that the name still leads to it (a stat);
//   write  the first write request to a regular file (the default);
//   flush  the save's fsync, before it is made;
//   close  the close of the save's file, before it is made.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

bool raised = false;
bool loaded = false;  // a regular file was read: the load is done
int saveFd = -1;      // the file the save writes

bool AtStep(const char* step) {
  const char* wanted = getenv("VESKOR_TEST_SAVE_STEP");
  if (wanted == nullptr || *wanted == '\0') wanted = "write";
  return strcmp(wanted, step) == 0;
}

void RaiseOnce(const char* step) {
  if (raised || !AtStep(step)) return;
  const char* name = getenv("VESKOR_TEST_SAVE_SIGNAL");
  if (name == nullptr) return;
  raised = true;
  kill(getpid(), atoi(name));
}

bool IsRegular(int fd) {
  struct stat info;
  return fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

template <typename F>
F Next(const char* symbol) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, symbol));
}

// The probe and the load open the driver before it is read, the save after.
bool SaveOpen(int flags) {
  return loaded && (flags & O_ACCMODE) != O_RDONLY;
}

// The first read of a regular file is the load's: the save writes that file, through the
// same descriptor unless it opens the driver again.
void Read(int fd) {
  if (!loaded) saveFd = fd;
  loaded = true;
}

int Opened(int fd, int flags) {
  if (fd >= 0 && SaveOpen(flags)) saveFd = fd;
  return fd;
}

// The open of that name, with the signal first where the save opens the driver.
int OpenNext(const char* symbol, const char* path, int flags, va_list args) {
  using Open = int (*)(const char*, int, ...);
  const Open next = Next<Open>(symbol);
  const mode_t mode = (flags & O_CREAT) != 0 ? va_arg(args, mode_t) : 0;
  if (SaveOpen(flags)) RaiseOnce("open");
  return Opened(next(path, flags, mode), flags);
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int fd = OpenNext("open", path, flags, args);
  va_end(args);
  return fd;
}

int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int fd = OpenNext("open64", path, flags, args);
  va_end(args);
  return fd;
}

// The fortified open of two arguments.
int __open_2(const char* path, int flags) {
  using Open = int (*)(const char*, int);
  static const Open next = Next<Open>("__open_2");
  if (SaveOpen(flags)) RaiseOnce("open");
  return Opened(next(path, flags), flags);
}

ssize_t pread(int fd, void* data, size_t count, off_t offset) {
  using Pread = ssize_t (*)(int, void*, size_t, off_t);
  static const Pread next = Next<Pread>("pread");
  if (IsRegular(fd)) Read(fd);
  return next(fd, data, count, offset);
}

ssize_t pread64(int fd, void* data, size_t count, off64_t offset) {
  using Pread = ssize_t (*)(int, void*, size_t, off64_t);
  static const Pread next = Next<Pread>("pread64");
  if (IsRegular(fd)) Read(fd);
  return next(fd, data, count, offset);
}

// The save's check of a driver still open from the load.
int stat(const char* path, struct stat* info) {
  using Stat = int (*)(const char*, struct stat*);
  static const Stat next = Next<Stat>("stat");
  if (loaded) RaiseOnce("open");
  return next(path, info);
}

int stat64(const char* path, struct stat64* info) {
  using Stat = int (*)(const char*, struct stat64*);
  static const Stat next = Next<Stat>("stat64");
  if (loaded) RaiseOnce("open");
  return next(path, info);
}

ssize_t pwrite(int fd, const void* data, size_t count, off_t offset) {
  using Pwrite = ssize_t (*)(int, const void*, size_t, off_t);
  static const Pwrite next = Next<Pwrite>("pwrite");
  if (IsRegular(fd)) RaiseOnce("write");
  return next(fd, data, count, offset);
}

ssize_t pwrite64(int fd, const void* data, size_t count, off64_t offset) {
  using Pwrite = ssize_t (*)(int, const void*, size_t, off64_t);
  static const Pwrite next = Next<Pwrite>("pwrite64");
  if (IsRegular(fd)) RaiseOnce("write");
  return next(fd, data, count, offset);
}

ssize_t write(int fd, const void* data, size_t count) {
  using Write = ssize_t (*)(int, const void*, size_t);
  static const Write next = Next<Write>("write");
  if (IsRegular(fd)) RaiseOnce("write");
  return next(fd, data, count);
}

int fsync(int fd) {
  using Fsync = int (*)(int);
  static const Fsync next = Next<Fsync>("fsync");
  if (fd == saveFd) RaiseOnce("flush");
  return next(fd);
}

int close(int fd) {
  using Close = int (*)(int);
  static const Close next = Next<Close>("close");
  if (fd == saveFd && fd >= 0) {
    RaiseOnce("close");
    saveFd = -1;
  }
  return next(fd);
}

}  // extern "C"

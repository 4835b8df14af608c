// Preloaded into veskor by the script tests: every fsync fails with EIO, as a disk that
// takes the written bytes into the page cache and then fails them does. The save has
// written by then, so its end is the "may be reconfigured" one.
#include <errno.h>

extern "C" int fsync(int) {
  errno = EIO;
  return -1;
}

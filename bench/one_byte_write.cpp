// The least a reconfigure can cost, for the benchmarks to measure a run against: opens an
// existing file, writes one byte at an offset, flushes the file to the disk and closes it.
//   one_byte_write FILE OFFSET BYTE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: one_byte_write FILE OFFSET BYTE\n");
    return 2;
  }
  const off_t offset = static_cast<off_t>(strtoll(argv[2], nullptr, 0));
  const unsigned char byte = static_cast<unsigned char>(strtoul(argv[3], nullptr, 0));
  const int fd = open(argv[1], O_WRONLY);
  if (fd < 0 || pwrite(fd, &byte, 1, offset) != 1 || fsync(fd) != 0) {
    perror(argv[1]);
    return 1;
  }
  if (close(fd) != 0) {
    perror(argv[1]);
    return 1;
  }
  return 0;
}

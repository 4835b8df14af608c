// A disk image picked or dropped on the page, as the FAT layer's DiskBytes: every request
// is an import from the page's script, which reads the chosen File piece by piece
// (File.slice) and never holds the whole image. Reads, writes and the flush finish later
// in the browser, so Asyncify suspends the run in them as it does in the key wait.
#pragma once

#include <stdint.h>

#include "disk_bytes.hpp"

#define VESKOR_DISK_IMPORT(name) __attribute__((import_module("veskor"), import_name(#name)))

extern "C" {

// Offsets travel as doubles, exact for every image a browser can hand out.
VESKOR_DISK_IMPORT(disk_size) double WebDiskSize();
// Each returns 0, or the raw DOS result code of its failure.
VESKOR_DISK_IMPORT(disk_read) int WebDiskRead(double offset, uint8_t* into, uint32_t count);
VESKOR_DISK_IMPORT(disk_write) int WebDiskWrite(double offset, const uint8_t* from, uint32_t count);
VESKOR_DISK_IMPORT(disk_flush) int WebDiskFlush();

}  // extern "C"

namespace veskor::web {

class WebDisk final : public DiskBytes {
 public:
  uint64_t Size() override { return static_cast<uint64_t>(WebDiskSize()); }
  // Each import's answer is the request's code, left pending as every request's is.
  void Read(uint64_t offset, uint8_t* buffer, uint32_t count) override {
    Leave(static_cast<uint16_t>(WebDiskRead(static_cast<double>(offset), buffer, count)));
  }
  void Write(uint64_t offset, const uint8_t* buffer, uint32_t count) override {
    Leave(static_cast<uint16_t>(WebDiskWrite(static_cast<double>(offset), buffer, count)));
  }
  void Flush() override { Leave(static_cast<uint16_t>(WebDiskFlush())); }
  // The page can always give the changed image back: in place, or else as a download.
  bool Writable() override { return true; }
};

}  // namespace veskor::web

// One whole run of the program inside a disk image kept in memory: the volume found as the
// host finds it, the FAT layer's file services, the in-memory console.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/program.hpp"
#include "fat_files.hpp"
#include "fat_volume.hpp"
#include "image/image_messages.hpp"
#include "support/memory_disk.hpp"
#include "support/memory_platform.hpp"

namespace veskor::testing {

// Too large for the stack, as every run is: tests make one with make_unique.
struct ImageRun {
  MemoryConsole io;
  veskor::RunObjects objects;
  FatVolume volume;
  std::unique_ptr<FatFiles> files;
  DiskSearch search;
  int exitCode = -1;  // as DOS and the page end every run the program ends itself
  RunEnd end = RunEnd::NotReconfigured;
  std::vector<std::string> rows;

  void Run(MemoryDisk& disk, const std::vector<std::string>& arguments, uint8_t partition = 0) {
    search = veskor::FindVolume(disk, partition, volume);
    if (!search.Found()) return;
    files = std::make_unique<FatFiles>(volume);
    std::vector<const char*> words;
    for (const std::string& a : arguments) words.push_back(a.c_str());
    end = veskor::RunProgram(io.console, *files, {static_cast<int>(words.size()), words.data()},
                             objects);
    exitCode = ExitNormal;
    rows = TrimmedRows(io.console.Model());
  }
  bool Shows(const std::string& text) const {
    for (const std::string& row : rows) {
      if (row.find(text) != std::string::npos) return true;
    }
    return false;
  }
  // What the run met inside the image, in the words the user is told.
  std::string Damage() const {
    FaultMessage line;
    DescribeFault(files->Fault(), nullptr, line);
    char text[FaultMessage::Capacity + 1];
    line.CopyZ(text);
    return text;
  }
};

}  // namespace veskor::testing

#include "image_check.hpp"

#include <memory>
#include <string>
#include <vector>

#include "app/program.hpp"
#include "fat_files.hpp"
#include "fat_folder.hpp"
#include "fat_volume.hpp"
#include "headless.hpp"
#include "image/image_messages.hpp"
#include "image/image_search.hpp"

namespace veskor::fuzzing {

namespace {

// The image's end when the input is shorter: room for the smallest FAT16 volume.
constexpr uint64_t PaddedSize = 2560 * 1024;

struct Broken {
  std::string what;
};

[[noreturn]] void Fail(const std::string& what) {
  throw Broken{what};
}

// The input followed by zeros up to the image's end, without holding them; every byte
// written is counted, and a request past the end is the fault it would be.
class FuzzDisk final : public DiskBytes {
 public:
  FuzzDisk(const uint8_t* data, size_t size)
      : bytes_(data, data + size), size_(size < PaddedSize ? PaddedSize : size) {}

  uint64_t Size() override { return size_; }
  void Read(uint64_t offset, uint8_t* buffer, uint32_t count) override {
    if (!Within(offset, count)) return Leave(158);
    for (uint32_t i = 0; i < count; ++i) {
      buffer[i] = offset + i < bytes_.size() ? bytes_[offset + i] : 0;
    }
    Leave(0);
  }
  void Write(uint64_t offset, const uint8_t* buffer, uint32_t count) override {
    if (!Within(offset, count)) return Leave(158);
    if (offset + count > bytes_.size()) bytes_.resize(offset + count, 0);
    for (uint32_t i = 0; i < count; ++i) bytes_[offset + i] = buffer[i];
    written += count;
    Leave(0);
  }
  void Flush() override { Leave(0); }
  bool Writable() override { return true; }

  bool pastEnd = false;
  uint64_t written = 0;

 private:
  bool Within(uint64_t offset, uint32_t count) {
    if (offset <= size_ && count <= size_ - offset) return true;
    pastEnd = true;
    return false;
  }

  std::vector<uint8_t> bytes_;
  uint64_t size_;
};

// Enter first, so that a list that comes up saves its highlighted row; then a lone Esc
// for good, so that the selection always comes to an end.
class EnterKeyboard final : public Keyboard {
 public:
  bool KeyWaiting() override { return keysRead_ == 0; }
  int16_t NextKey() override { return keysRead_++ == 0 ? 13 : 27; }
  bool BreakPending() override { return false; }
  void AcknowledgeBreak() override {}

 private:
  int keysRead_ = 0;
};

class EndingProcess final : public Process {
 public:
  [[noreturn]] void Exit(uint8_t code) override {
    Fail("the process was ended from within the run, with exit code " + std::to_string(code));
  }
};

// The folders below the root, as deep and as many as a search would look.
void Walk(FatVolume& volume, uint32_t cluster, int depth, int& entries) {
  FatFolder folder(volume, cluster);
  FatEntry entry;
  while (folder.Next(entry)) {
    if (++entries > 4000) return;
    if (entry.IsFolder() && entry.firstCluster != 0 && depth < 8) {
      Walk(volume, entry.firstCluster, depth + 1, entries);
    }
  }
}

// A search takes whatever it is told; only that it ends, reads within the image and
// writes nothing is checked.
class QuietReport final : public ImageSearchReport {
 public:
  void Found(const FileName&, const DriverConfig&) override {}
  void Unreadable(const FileName&, const FatFault&) override {}
  void OutOfReach(const FileName&, Reach) override {}
  void Stopped(int32_t) override {}
};

void CheckSearch(FuzzDisk& disk, FatVolume& volume) {
  const uint64_t writtenBefore = disk.written;
  auto files = std::make_unique<FatFiles>(volume);
  auto image = std::make_unique<DriverImage>();
  files->ReadOnly();
  QuietReport report;
  SearchImage(volume, *files, *image, report);
  if (disk.written != writtenBefore) Fail("the driver search wrote to the image");
  if (disk.pastEnd) Fail("the driver search read past the image's end");
}

void CheckRun(FuzzDisk& disk, FatVolume& volume, const std::vector<const char*>& words) {
  const uint64_t writtenBefore = disk.written;
  auto files = std::make_unique<FatFiles>(volume);
  auto run = std::make_unique<RunObjects>();
  HeadlessDisplay display;
  EnterKeyboard keyboard;
  EndingProcess process;
  Console console(display, keyboard, process);
  RunProgram(console, *files, Arguments{static_cast<int>(words.size()), words.data()}, *run);
  const uint64_t written = disk.written - writtenBefore;
  if (written > 1) Fail("a run wrote " + std::to_string(written) + " bytes");
}

}  // namespace

std::string CheckDiskImage(const uint8_t* data, size_t size) {
  try {
    FuzzDisk disk(data, size);
    for (const uint8_t partition : {0, 1, 5}) {
      auto volume = std::make_unique<FatVolume>();
      const DiskSearch search = FindVolume(disk, partition, *volume);
      if (disk.pastEnd) Fail("the volume search read past the image's end");
      if (!search.Found()) {
        DiskMessage line;
        DescribeDiskSearch(search, "x", line);
        if (line.Length() <= 3) Fail("a refusal without a reason");
        continue;
      }
      int entries = 0;
      Walk(*volume, 0, 0, entries);
      CheckSearch(disk, *volume);
      CheckRun(disk, *volume, {"2"});
      CheckRun(disk, *volume, {"NET\\"});
      if (disk.pastEnd) Fail("a run read past the image's end");
    }
  } catch (const Broken& broken) {
    return broken.what;
  }
  return "";
}

}  // namespace veskor::fuzzing

// The fault sweep through the FAT layer: request 1, 2, ... that a whole run inside a disk
// image makes of the image's bytes (reads, the write, the flush) fails in turn, once and
// from there on, with every error class, until a run gets through untouched. Whatever
// fails, the run ends as the program ends, the image holds the old driver or the new one
// and nothing else changed, and nothing is read past its end.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "driver_builder.hpp"
#include "fat_image_builder.hpp"
#include "fault_sweep.hpp"
#include "support/image_run.hpp"

namespace veskor::robustness {
namespace {

using testing::ImageRun;
using testing::MemoryDisk;

struct Image {
  const char* label;
  std::vector<uint8_t> before;
  std::vector<uint8_t> after;  // with configuration 2 stored
};

// A driver over a dozen clusters, in a FAT12 floppy and in a partitioned FAT16 disk.
std::vector<Image> Images() {
  tools::DriverLayout layout = tools::SampleLayout();
  layout.leading = 5000;
  layout.padTo = 6000;
  const tools::BuiltDriver driver = tools::BuildDriver(layout);
  std::vector<Image> images;
  for (const int type : {12, 16}) {
    tools::FatImageLayout fat;
    fat.type = type;
    fat.fragmented = type == 16;
    const tools::BuiltFatImage volume =
        tools::BuildFatImage(fat, {{"NET/IPX.COM", driver.bytes}, {"NET/X.DAT", {1, 2, 3}}});
    const uint64_t at = volume.FileByteOffset("NET/IPX.COM", driver.ChoiceOffset());
    Image image{type == 12 ? "FAT12 floppy" : "FAT16 partition", volume.bytes, volume.bytes};
    image.after[at] = 2;
    if (type == 16) {
      image.before = tools::InPartition(image.before, 0x06);
      image.after = tools::InPartition(image.after, 0x06);
    }
    images.push_back(image);
  }
  return images;
}

TEST(ImageFaultSweep, EveryFailingRequestLeavesTheOldDriverOrTheNewOne) {
  for (const Image& image : Images()) {
    SCOPED_TRACE(image.label);
    int clean = 0;
    {
      MemoryDisk disk(image.before);
      auto run = std::make_unique<ImageRun>();
      run->Run(disk, {"NET\\", "2"});
      ASSERT_TRUE(run->Shows("Saving IPX...Saved!"));
      ASSERT_EQ(disk.bytes, image.after);
      clean = static_cast<int>(disk.log.size());
    }
    for (int n = 1; n <= clean; ++n) {
      for (const uint16_t code : RawCodes) {
        for (const bool fromThereOn : {false, true}) {
          SCOPED_TRACE("request " + std::to_string(n) + ", code " + std::to_string(code) +
                       (fromThereOn ? " from there on" : " once"));
          MemoryDisk disk(image.before);
          disk.failAt = n;
          disk.failCode = code;
          disk.failFromThereOn = fromThereOn;
          auto run = std::make_unique<ImageRun>();
          run->Run(disk, {"NET\\", "2"});
          EXPECT_FALSE(disk.pastEnd);
          const MemoryDisk::Kind failed = disk.log[n - 1].kind;
          if (!run->search.Found()) {
            // The image could not be read: refused before any run, as an unreadable one.
            EXPECT_EQ(run->search.finding, DiskFinding::Unreadable);
            EXPECT_EQ(disk.bytes, image.before);
            continue;
          }
          EXPECT_EQ(run->exitCode, 0);
          const bool saved = run->Shows("Saving IPX...Saved!");
          if (saved) {
            EXPECT_EQ(disk.bytes, image.after);
          } else {
            // Only a failure after the write (its flush) may leave the new driver, and then
            // the run says that it may have, whatever the failure: a disk that says it is
            // write-protected only once it has the bytes may have kept them (this one
            // takes them back).
            const bool afterWrite = failed == MemoryDisk::Kind::Flush;
            EXPECT_TRUE(
                run->Shows(afterWrite ? "IPX may be reconfigured!" : "IPX NOT reconfigured"))
                << ::testing::PrintToString(run->rows);
            EXPECT_EQ(disk.bytes, afterWrite && code != 150 ? image.after : image.before);
          }
          // A failed write or flush is never called saved.
          if (failed != MemoryDisk::Kind::Read) {
            EXPECT_FALSE(saved);
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace veskor::robustness

// FAT rules that Debian's tools never put on a disk but DOS and other systems do: a FAT32
// volume with FAT mirroring off, chains ended by any of the end-of-chain values, a FAT16
// entry whose high word holds something else. Each volume is built byte by byte
// (tools/fat_image_builder.hpp), with the one field at stake set by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "driver_builder.hpp"
#include "fat_image_builder.hpp"
#include "fat_volume.hpp"
#include "platform/fat/fat_layout.hpp"
#include "support/image_run.hpp"
#include "support/memory_disk.hpp"
#include "support/table_test.hpp"

namespace {

namespace field = veskor::fat_layout;
using veskor::testing::ImageRun;
using veskor::testing::MemoryDisk;
using veskor::testing::NamedByWhat;
using veskor::tools::BuildDriver;
using veskor::tools::BuildFatImage;
using veskor::tools::BuiltDriver;
using veskor::tools::BuiltFatImage;
using veskor::tools::DriverLayout;
using veskor::tools::FatImageLayout;
using veskor::tools::SampleLayout;

BuiltDriver Driver() {
  return BuildDriver(veskor::tools::ClusteredSampleLayout());
}

BuiltFatImage Volume(const BuiltDriver& driver, int type, uint32_t fats = 2) {
  FatImageLayout layout;
  layout.type = type;
  layout.fats = fats;
  return BuildFatImage(
      layout, {{"NET/IPX.COM", driver.bytes}, {"NET/OTHER.DAT", std::vector<uint8_t>(100, 'o')}});
}

// Runs "NET\IPX.COM 2" and checks that the run saved, writing one byte, the choice, and
// nothing else of the image.
void ExpectSaved(const BuiltFatImage& image, const BuiltDriver& driver) {
  MemoryDisk disk(image.bytes);
  auto run = std::make_unique<ImageRun>();
  run->Run(disk, {"NET\\IPX.COM", "2"});
  ASSERT_TRUE(run->search.Found());
  EXPECT_TRUE(run->Shows("Saving IPX...Saved!")) << ::testing::PrintToString(run->rows);
  EXPECT_EQ(run->Damage(), "");
  std::vector<uint8_t> expected = image.bytes;
  expected[image.FileByteOffset("NET/IPX.COM", driver.ChoiceOffset())] = 2;
  EXPECT_EQ(disk.bytes, expected);
  EXPECT_EQ(disk.Count(MemoryDisk::Kind::Write), 1);
}

// FAT32 keeps its FATs alike only while mirroring is on (bit 7 of the extended flags
// clear); with it off, the FAT numbered in bits 0-3 is the one in use and the others may
// hold anything. Here every FAT but the one in use cuts the driver's chain short, so a run
// that reads another FAT refuses the driver as damaged.
struct ActiveFatCase {
  const char* what;
  uint32_t fats;
  uint16_t flags;  // the extended flags
  uint32_t inUse;
};

class ActiveFatTest : public ::testing::TestWithParam<ActiveFatCase> {};

TEST_P(ActiveFatTest, TheFatInUseIsTheOneTheFlagsName) {
  const ActiveFatCase& c = GetParam();
  const BuiltDriver driver = Driver();
  BuiltFatImage image = Volume(driver, 32, c.fats);
  image.Put16(field::ExtendedFlags, c.flags);
  const std::vector<uint8_t> sound = image.bytes;
  image.SetFatEntry(image.Find("NET/IPX.COM").clusters[3], image.EndOfChain());
  const uint64_t inUse = image.fatOffset + c.inUse * image.fatBytes;
  std::copy(sound.begin() + static_cast<long>(inUse),
            sound.begin() + static_cast<long>(inUse + image.fatBytes),
            image.bytes.begin() + static_cast<long>(inUse));
  ExpectSaved(image, driver);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ActiveFatTest,
    ::testing::Values(ActiveFatCase{"MirroringOffSecondFatInUse", 2, field::MirroringOff | 1, 1},
                      ActiveFatCase{"MirroringOffFirstFatInUse", 2, field::MirroringOff | 0, 0},
                      ActiveFatCase{"MirroringOffThirdOfThreeInUse", 3, field::MirroringOff | 2, 2},
                      // With mirroring on, the number in bits 0-3 means nothing.
                      ActiveFatCase{"MirroringOnWithAStrayNumber", 2, 0x0001, 0}),
    NamedByWhat());

// Any FAT value from FF8h up (FFF8h on FAT16, 0FFFFFF8h on FAT32, whatever FAT32's top four
// bits hold) ends a chain; FF7h marks a bad cluster, which ends nothing. The folder NET
// fills its one cluster, so a name that is not in it is looked for up to the chain's end.
struct EndCase {
  const char* what;
  int type;
  uint32_t value;
  bool ends;
};

class EndOfChainTest : public ::testing::TestWithParam<EndCase> {};

TEST_P(EndOfChainTest, EveryEndOfChainValueEndsAChain) {
  const EndCase& c = GetParam();
  const BuiltDriver driver = Driver();
  BuiltFatImage image = Volume(driver, c.type);
  const uint32_t net = image.Find("NET").clusters[0];
  for (uint32_t at = 4 * field::EntryBytes; at < image.clusterBytes; at += field::EntryBytes) {
    image.bytes[image.ClusterOffset(net) + at] = field::Deleted;  // to the cluster's end
  }
  image.SetFatEntry(net, c.value);
  if (c.ends) {
    // The files' chains may end so too.
    image.SetFatEntry(image.Find("NET/IPX.COM").clusters.back(), c.value);
    image.SetFatEntry(image.Find("NET/OTHER.DAT").clusters.back(), c.value);
    ExpectSaved(image, driver);
  }

  MemoryDisk disk(image.bytes);
  auto run = std::make_unique<ImageRun>();
  run->Run(disk, {"NET\\NONE.COM", "2"});
  ASSERT_TRUE(run->search.Found());
  if (c.ends) {
    EXPECT_TRUE(run->Shows("Checking: NET\\NONE.COM = ERROR: Path not found"))
        << ::testing::PrintToString(run->rows);
    EXPECT_EQ(run->Damage(), "");
  } else {
    EXPECT_TRUE(run->Shows("Checking: NET\\NONE.COM = ERROR: Drive not ready, or write protected"))
        << ::testing::PrintToString(run->rows);
    EXPECT_EQ(run->Damage().rfind("a folder on the way to NET\\NONE.COM is damaged", 0), 0u)
        << run->Damage();
  }
  EXPECT_EQ(disk.bytes, image.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Table, EndOfChainTest,
    ::testing::Values(
        EndCase{"Fat12FF8", 12, 0xff8, true}, EndCase{"Fat12FFC", 12, 0xffc, true},
        EndCase{"Fat12FFF", 12, 0xfff, true}, EndCase{"Fat12BadClusterFF7", 12, 0xff7, false},
        EndCase{"Fat16FFF8", 16, 0xfff8, true}, EndCase{"Fat16FFFB", 16, 0xfffb, true},
        EndCase{"Fat16FFFF", 16, 0xffff, true}, EndCase{"Fat16BadClusterFFF7", 16, 0xfff7, false},
        EndCase{"Fat32_0FFFFFF8", 32, 0x0ffffff8, true},
        EndCase{"Fat32_0FFFFFFE", 32, 0x0ffffffe, true},
        EndCase{"Fat32_0FFFFFFF", 32, 0x0fffffff, true},
        EndCase{"Fat32FFFFFFF8WithTheTopBitsSet", 32, 0xfffffff8, true},
        EndCase{"Fat32BadCluster0FFFFFF7", 32, 0x0ffffff7, false}),
    NamedByWhat());

// Only FAT32 keeps a first cluster's high word in bytes 20-21 of an entry; FAT12 and FAT16
// leave them to other uses (OS/2 keeps its extended attributes' handle there).
TEST(FirstCluster, AFat16EntryHighWordIsNotPartOfItsFirstCluster) {
  const BuiltDriver driver = Driver();
  BuiltFatImage image = Volume(driver, 16);
  image.Put16(image.Find("NET").entryOffset + field::EntryClusterHigh, 0x0001);
  image.Put16(image.Find("NET/IPX.COM").entryOffset + field::EntryClusterHigh, 0x0001);
  ExpectSaved(image, driver);
}

}  // namespace

// The FAT layer on volumes built byte by byte (tools/fat_image_builder.hpp) and damaged
// on purpose: a bad image is refused with a clear message and never written, read past
// its end or followed forever; the save writes only the changed byte, inside the driver's
// own clusters, and only over the driver it loaded.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/program.hpp"
#include "driver/driver_file.hpp"
#include "driver_builder.hpp"
#include "fat_files.hpp"
#include "fat_image_builder.hpp"
#include "fat_volume.hpp"
#include "image/image_messages.hpp"
#include "platform/result_codes.hpp"
#include "support/image_run.hpp"
#include "support/memory_disk.hpp"
#include "support/memory_platform.hpp"
#include "support/table_test.hpp"

namespace {

using veskor::DiskFinding;
using veskor::DiskSearch;
using veskor::FatFiles;
using veskor::FatVolume;
using veskor::testing::ImageRun;
using veskor::testing::MemoryDisk;
using veskor::testing::NamedByWhat;
using veskor::tools::BuildDriver;
using veskor::tools::BuildFatImage;
using veskor::tools::BuiltDriver;
using veskor::tools::BuiltFatImage;
using veskor::tools::DriverLayout;
using veskor::tools::FatImageFile;
using veskor::tools::FatImageLayout;
using veskor::tools::SampleLayout;

BuiltDriver Driver() {
  return BuildDriver(veskor::tools::ClusteredSampleLayout());
}

BuiltFatImage Floppy(const BuiltDriver& driver, int type = 12, bool fragmented = false,
                     const std::vector<FatImageFile>& more = {}) {
  FatImageLayout layout;
  layout.type = type;
  layout.fragmented = fragmented;
  std::vector<FatImageFile> files = {{"README.TXT", std::vector<uint8_t>(700, 'r')},
                                     {"NET/IPX.COM", driver.bytes},
                                     {"NET/OTHER.DAT", std::vector<uint8_t>(100, 'o')}};
  files.insert(files.end(), more.begin(), more.end());
  return BuildFatImage(layout, files);
}

// Gives the message as the user would read it for an image called x.img; the expected texts of the
// boot cases start with that name for this reason. The buffer has one char more than the message's
// capacity, for the closing zero.
std::string Describe(const DiskSearch& search) {
  veskor::DiskMessage line;
  veskor::DescribeDiskSearch(search, "x.img", line);
  char text[veskor::DiskMessage::Capacity + 1];
  line.CopyZ(text);
  return text;
}

// Runs the whole program on each FAT type, with the driver's clusters in one piece and scattered.
// The scattered runs catch a save that reckons the byte's place from the first cluster instead of
// following the chain.
TEST(FatLayer, SavesOnlyTheChangedByteInsideTheDriversClusters) {
  const BuiltDriver driver = Driver();
  for (const int type : {12, 16, 32}) {
    for (const bool fragmented : {false, true}) {
      SCOPED_TRACE(std::to_string(type) + (fragmented ? " fragmented" : ""));
      const BuiltFatImage image = Floppy(driver, type, fragmented);
      MemoryDisk disk(image.bytes);
      auto run = std::make_unique<ImageRun>();
      // The name stops at the folder; the program completes it to NET\IPX.COM, the file whose byte
      // is looked up below.
      run->Run(disk, {"NET\\", "2"});
      ASSERT_TRUE(run->search.Found()) << Describe(run->search);
      EXPECT_TRUE(run->Shows("Saving IPX...Saved!"));

      // The whole image is compared, not just the driver, so a touched FAT entry, time stamp or
      // neighbouring file fails the test as well.
      std::vector<uint8_t> expected = image.bytes;
      // FileByteOffset turns an offset in the file into one in the image, which on a fragmented
      // volume differs from the file's start plus the offset.
      expected[image.FileByteOffset("NET/IPX.COM", driver.ChoiceOffset())] = 2;
      EXPECT_EQ(disk.bytes, expected);
      // One write of the one byte, then the flush; no read past the image.
      std::vector<MemoryDisk::Request> writes;
      for (const MemoryDisk::Request& r : disk.log) {
        if (r.kind == MemoryDisk::Kind::Write) writes.push_back(r);
      }
      // An assertion that stops here, because the next check reads writes[0].
      ASSERT_EQ(writes.size(), 1u);
      EXPECT_EQ(writes[0].count, 1u);
      // The flush has to be the last request of all: a write or read after it would leave the log
      // ending in something else.
      EXPECT_EQ(disk.log.back().kind, MemoryDisk::Kind::Flush);
      EXPECT_FALSE(disk.pastEnd);
    }
  }
}

TEST(FatLayer, AVolumeInAPartitionIsFoundThere) {
  const BuiltDriver driver = Driver();
  const BuiltFatImage image = Floppy(driver, 16);
  // The volume starts at sector 63 of the disk, in a partition of type 0x06. Offsets that the
  // built image gives count from the volume's start, so the last check adds 63 * 512 = 32256 to
  // reach the same byte on the disk.
  MemoryDisk disk(veskor::tools::InPartition(image.bytes, 0x06, 63));
  auto run = std::make_unique<ImageRun>();
  run->Run(disk, {"NET\\IPX.COM", "3"});
  ASSERT_TRUE(run->search.Found()) << Describe(run->search);
  EXPECT_EQ(run->volume.Geometry().partition, 1);
  EXPECT_TRUE(run->Shows("Saving IPX...Saved!"));
  EXPECT_EQ(disk.bytes[63 * 512 + image.FileByteOffset("NET/IPX.COM", driver.ChoiceOffset())], 3);
}

// Damage in the FAT or the folders: the run ends with the program's own error, the image
// stays as it was, the layer tells what it met, and nothing is read past the image.
struct DamageCase {
  const char* what;
  // Applied to the image before the disk is made from it, so the damaged image is itself the state
  // that the run has to leave alone.
  std::function<void(BuiltFatImage&)> damage;
  const char* name;   // the name the run is given
  const char* row;    // the error row
  // Compared as the beginning of the layer's message only, so details that follow, such as a
  // cluster number, need not be listed here.
  const char* layer;  // what the layer says, "" for nothing
};

class DamageTest : public ::testing::TestWithParam<DamageCase> {};

// The clusters in file order, as the builder laid them out. They come from the builder's record
// and not from the FAT, so they still name the original chain after an entry was overwritten.
std::vector<uint32_t> DriverChain(const BuiltFatImage& image) {
  return image.Find("NET/IPX.COM").clusters;
}

TEST_P(DamageTest, DamagedChainsAndFoldersAreRefusedWithoutHarm) {
  const DamageCase& c = GetParam();
  BuiltFatImage image = Floppy(Driver());
  c.damage(image);
  MemoryDisk disk(image.bytes);
  auto run = std::make_unique<ImageRun>();
  run->Run(disk, {c.name, "2"});
  ASSERT_TRUE(run->search.Found());
  EXPECT_EQ(run->exitCode, 0);
  EXPECT_TRUE(run->Shows(c.row)) << ::testing::PrintToString(run->rows);
  EXPECT_FALSE(run->Shows("Saved!"));
  EXPECT_EQ(disk.bytes, image.bytes);
  EXPECT_EQ(disk.Count(MemoryDisk::Kind::Write), 0);
  EXPECT_FALSE(disk.pastEnd);
  EXPECT_EQ(run->Damage().rfind(c.layer, 0), 0u) << run->Damage();
  // Damage, never taken for a failing disk.
  EXPECT_TRUE(run->files->Fault().Damage());
  EXPECT_EQ(run->files->Fault().code, veskor::dos_code::DamagedVolume);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DamageTest,
    ::testing::Values(
        DamageCase{"ChainLoops",
                   [](BuiltFatImage& image) {
                     image.SetFatEntry(DriverChain(image)[5], DriverChain(image)[2]);
                   },
                   "NET\\IPX.COM", "ERROR: Drive not ready, or write protected",
                   "the FAT chain of IPX.COM loops"},
        DamageCase{"ChainLeavesTheVolume",
                   [](BuiltFatImage& image) {
                     image.SetFatEntry(DriverChain(image)[3], image.clusterCount + 2);
                   },
                   "NET\\IPX.COM", "ERROR: Drive not ready, or write protected",
                   "the FAT chain of IPX.COM leaves the volume"},
        DamageCase{"ChainShorterThanTheFile",
                   [](BuiltFatImage& image) {
                     image.SetFatEntry(DriverChain(image)[3], image.EndOfChain());
                   },
                   "NET\\IPX.COM", "ERROR: Drive not ready, or write protected",
                   "the FAT chain of IPX.COM is shorter than the file"},
        DamageCase{"FreeClusterInTheChain",
                   [](BuiltFatImage& image) { image.SetFatEntry(DriverChain(image)[0], 0); },
                   "NET\\IPX.COM", "ERROR: Drive not ready, or write protected",
                   "the FAT chain of IPX.COM runs into a free cluster"},
        DamageCase{"BadClusterInTheChain",
                   [](BuiltFatImage& image) { image.SetFatEntry(DriverChain(image)[1], 0xff7); },
                   "NET\\IPX.COM", "ERROR: Drive not ready, or write protected",
                   "the FAT chain of IPX.COM leaves the volume"},
        DamageCase{"FirstClusterOutOfRange",
                   [](BuiltFatImage& image) {
                     image.Put16(image.Find("NET/IPX.COM").entryOffset + 26, 4000);
                   },
                   "NET\\IPX.COM", "ERROR: Drive not ready, or write protected",
                   "the FAT chain of IPX.COM starts outside the volume"},
        DamageCase{"FolderChainLoops",
                   [](BuiltFatImage& image) {
                     // Deleted entries fill the rest of the folder's cluster, which leads to
                     // itself.
                     const uint32_t net = image.Find("NET").clusters[0];
                     for (uint32_t at = 4 * 32; at < image.clusterBytes; at += 32) {
                       image.bytes[image.ClusterOffset(net) + at] = 0xe5;
                     }
                     image.SetFatEntry(net, net);
                   },
                   "NET\\NONE.COM", "ERROR: Drive not ready, or write protected",
                   "a folder on the way to NET\\NONE.COM is damaged: the FAT chain of the folder "
                   "NET loops"},
        DamageCase{
            "FolderOutOfRange",
            [](BuiltFatImage& image) { image.Put16(image.Find("NET").entryOffset + 26, 9999); },
            "NET\\IPX.COM", "ERROR: Drive not ready, or write protected",
            "a folder on the way to NET\\IPX.COM is damaged: the FAT chain of the folder NET "
            "starts outside the volume (cluster 9999)"},
        DamageCase{"FolderThatClaimsTheRootsCluster",
                   [](BuiltFatImage& image) { image.Put16(image.Find("NET").entryOffset + 26, 0); },
                   "NET\\IPX.COM", "ERROR: Drive not ready, or write protected",
                   "a folder on the way to NET\\IPX.COM is damaged: the FAT chain of the folder "
                   "NET starts outside the volume (cluster 0)"}),
    NamedByWhat());

// A boot sector, partition table or image that cannot hold the volume is refused before
// anything else, with what was wrong.
struct BootCase {
  const char* what;
  int type;  // of the floppy the case starts from
  // Makes the disk's bytes from the built floppy; it may change the floppy on the way, since each
  // test builds its own.
  std::function<std::vector<uint8_t>(BuiltFatImage&)> make;
  // 0 leaves the choice of the partition to the search; another number asks for that one.
  uint8_t partition;
  // The complete message, compared word for word.
  const char* says;
};

class BootTest : public ::testing::TestWithParam<BootCase> {};

// The floppy with values written from its byte at on.
std::function<std::vector<uint8_t>(BuiltFatImage&)> Patched(uint64_t at,
                                                            std::vector<uint8_t> values) {
  // The values are captured by copy because the function runs long after Patched has returned.
  // Several bytes go in as they lie on the disk, low byte first: Patched(11, {100, 0}) sets the
  // bytes per sector to 100.
  return [at, values](BuiltFatImage& image) {
    for (size_t k = 0; k < values.size(); ++k) image.bytes[at + k] = values[k];
    return image.bytes;
  };
}

// Calls the search directly, without a program run, since a refused volume leaves nothing to run
// on. It must neither read past the image, however far the damaged numbers point, nor change a
// byte.
TEST_P(BootTest, ImpossibleBootSectorsAndTablesAreNamed) {
  const BootCase& c = GetParam();
  BuiltFatImage image = Floppy(Driver(), c.type);
  MemoryDisk disk(c.make(image));
  // Taken from the disk and not from the floppy, because make may have shortened the image or put
  // a partition table before it.
  const std::vector<uint8_t> before = disk.bytes;
  FatVolume volume;
  const DiskSearch search = veskor::FindVolume(disk, c.partition, volume);
  EXPECT_FALSE(search.Found());
  EXPECT_EQ(Describe(search), c.says);
  EXPECT_FALSE(disk.pastEnd);
  EXPECT_EQ(disk.bytes, before);
}

INSTANTIATE_TEST_SUITE_P(
    Table, BootTest,
    ::testing::Values(
        BootCase{"BytesPerSector", 12, Patched(11, {100, 0}), 0,
                 "x.img: the FAT boot sector is damaged: impossible bytes per sector"},
        BootCase{"SectorsPerCluster", 12, Patched(13, {3}), 0,
                 "x.img: the FAT boot sector is damaged: impossible sectors per cluster"},
        BootCase{"NoReservedSector", 12, Patched(14, {0, 0}), 0,
                 "x.img: the FAT boot sector is damaged: impossible reserved sectors"},
        BootCase{"NoFat", 12, Patched(16, {0}), 0,
                 "x.img: the FAT boot sector is damaged: impossible number of FATs"},
        BootCase{"TotalBelowTheData", 12, Patched(19, {4, 0}), 0,
                 "x.img: the FAT boot sector is damaged: impossible total sectors"},
        BootCase{"FatTooSmall", 16, Patched(22, {0x01, 0}), 0,
                 "x.img: the FAT boot sector is damaged: impossible sectors per FAT"},
        BootCase{"Fat16WithoutARootFolder", 16, Patched(17, {0, 0}), 0,
                 "x.img: the FAT boot sector is damaged: impossible root folder entries"},
        BootCase{"Truncated", 12,
                 [](BuiltFatImage& image) {
                   // The boot sector still counts the sector that was cut off, so the volume is
                   // one sector longer than its image.
                   image.bytes.resize(image.bytes.size() - 512);
                   return image.bytes;
                 },
                 0, "x.img: the FAT volume reaches past the end of the image (truncated?)"},
        BootCase{"PartitionPastTheEnd", 12,
                 [](BuiltFatImage& image) {
                   std::vector<uint8_t> disk = veskor::tools::InPartition(image.bytes, 0x01);
                   // The table is left as it was, so the partition's own end lies past the image.
                   // The message must blame the partition, which is checked before the volume
                   // inside it.
                   disk.resize(disk.size() - 4096);
                   return disk;
                 },
                 0, "x.img: partition 1 reaches past the end of the image (truncated?)"},
        BootCase{"VolumePastItsPartition", 12,
                 [](BuiltFatImage& image) {
                   std::vector<uint8_t> disk = veskor::tools::InPartition(image.bytes, 0x01);
                   // The first table entry lies at byte 446 and its sector count starts at byte 12
                   // of the entry. The image keeps its full length, so here only the partition's
                   // end is overrun and not the image's.
                   disk[446 + 12] = static_cast<uint8_t>(disk[446 + 12] - 8);  // 8 sectors fewer
                   return disk;
                 },
                 0, "x.img: the FAT volume of partition 1 reaches past the partition's end"},
        BootCase{"PartitionAskedOfABareVolume", 12,
                 [](BuiltFatImage& image) { return image.bytes; }, 1,
                 "x.img: a bare FAT volume without a partition table; leave out --partition"},
        BootCase{"ExtendedBootRecordsThatLinkInACircle", 12,
                 [](BuiltFatImage&) {
                   // The extended partition at sector 8; its records at 8, 16 and 24, the last one
                   // linking back to the one at 16.
                   std::vector<uint8_t> disk(64 * 512, 0);
                   // Writes one table sector: a partition in the first slot, a link to the next
                   // record in the second, and the 0x55 0xaa mark without which it would not count
                   // as a table. Only the low byte of each start and count is set, which is enough
                   // for the values below 256 used here.
                   auto record = [&](uint32_t sector, uint8_t type, uint32_t start, uint32_t count,
                                     uint8_t linkType, uint32_t link) {
                     uint8_t* e = disk.data() + sector * 512 + 446;
                     e[4] = type;
                     e[8] = static_cast<uint8_t>(start);
                     e[12] = static_cast<uint8_t>(count);
                     e[16 + 4] = linkType;
                     e[16 + 8] = static_cast<uint8_t>(link);
                     e[16 + 12] = 8;
                     disk[sector * 512 + 510] = 0x55;
                     disk[sector * 512 + 511] = 0xaa;
                   };
                   // Starts are relative. The extended partition begins at sector 8, and a link
                   // counts from there: 8 leads to sector 16, 16 to sector 24, and the last 8 back
                   // to 16. A partition's start counts from its own record, so the three lie at
                   // sectors 9, 17 and 25. Their type 0x83 is not a FAT type, so the search goes
                   // on along the links until it notices the circle.
                   record(0, 0x05, 8, 48, 0, 0);
                   record(8, 0x83, 1, 4, 0x05, 8);
                   record(16, 0x83, 1, 4, 0x05, 16);
                   record(24, 0x83, 1, 4, 0x05, 8);
                   return disk;
                 },
                 0, "x.img: no partition of its partition table holds a FAT volume"}),
    NamedByWhat());

struct TypeCase {
  const char* what;
  int type;
  // The counts of the table sit on both sides of the two limits: below 4085 clusters a volume is
  // FAT12, below 65525 FAT16, and from there on FAT32.
  uint32_t clusters;
  veskor::FatType expected;
};

class TypeTest : public ::testing::TestWithParam<TypeCase> {};

// A type taken wrongly would read FAT entries of the wrong width and lose the driver's chain, so
// the save at the end confirms the type in use and not only the one reported.
TEST_P(TypeTest, TheTypeFollowsTheClusterCountNotTheLabel) {
  const TypeCase& c = GetParam();
  const BuiltDriver driver = Driver();
  FatImageLayout layout;
  layout.type = c.type;
  layout.clusters = c.clusters;
  BuiltFatImage image = BuildFatImage(layout, {{"IPX.COM", driver.bytes}});
  // The label says otherwise on purpose.
  for (int i = 0; i < 8; ++i) image.bytes[(c.type == 32 ? 82 : 54) + i] = "FAT12   "[i];
  MemoryDisk disk(image.bytes);
  auto run = std::make_unique<ImageRun>();
  run->Run(disk, {"IPX.COM", "2"});
  ASSERT_TRUE(run->search.Found()) << Describe(run->search);
  EXPECT_EQ(run->volume.Geometry().type, c.expected);
  EXPECT_TRUE(run->Shows("Saved!"));
  EXPECT_EQ(disk.bytes[image.FileByteOffset("IPX.COM", driver.ChoiceOffset())], 2);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TypeTest,
    ::testing::Values(TypeCase{"Fat12At4084", 12, 4084, veskor::FatType::Fat12},
                      TypeCase{"Fat16At4085", 16, 4085, veskor::FatType::Fat16},
                      TypeCase{"Fat16At65524", 16, 65524, veskor::FatType::Fat16},
                      TypeCase{"Fat32At65525", 32, 65525, veskor::FatType::Fat32}),
    NamedByWhat());

// What another program may do to the image between the load and the save; each must leave
// the image as that program left it, with the save refused.
struct ChangeCase {
  const char* what;
  // Gets the image as built, for looking up offsets and clusters, and the live bytes of the disk,
  // which it alters.
  std::function<void(const BuiltFatImage&, std::vector<uint8_t>&)> change;
};

class ChangeTest : public ::testing::TestWithParam<ChangeCase> {};

// The FAT layer on a volume kept in memory, its driver NET\IPX.COM not loaded yet.
struct OnVolume {
  explicit OnVolume(const std::vector<uint8_t>& bytes) : disk(bytes) {
    EXPECT_TRUE(veskor::FindVolume(disk, 0, volume).Found());
    files = std::make_unique<FatFiles>(volume);
  }
  MemoryDisk disk;
  FatVolume volume;
  std::unique_ptr<FatFiles> files;
  std::unique_ptr<veskor::DriverImage> loaded = std::make_unique<veskor::DriverImage>();
  const veskor::FileName name{"NET\\IPX.COM"};
};

TEST_P(ChangeTest, TheSaveWritesOnlyOverTheDriverItLoaded) {
  const ChangeCase& c = GetParam();
  const BuiltDriver driver = Driver();
  const BuiltFatImage image = Floppy(driver);
  auto on = std::make_unique<OnVolume>(image.bytes);
  MemoryDisk& disk = on->disk;
  FatFiles* files = on->files.get();
  veskor::DriverImage* loaded = on->loaded.get();
  const veskor::FileName& name = on->name;
  ASSERT_FALSE(veskor::LoadImage(*files, name, *loaded).Failed());
  loaded->bytes.Set(static_cast<uint16_t>(driver.ChoiceOffset()), 2);

  c.change(image, disk.bytes);
  const std::vector<uint8_t> changed = disk.bytes;
  const veskor::IoResult saved = veskor::SaveImage(*files, name, *loaded);
  EXPECT_TRUE(saved.Failed());
  EXPECT_EQ(saved.failedAt, veskor::FileStep::Changed);
  EXPECT_EQ(disk.bytes, changed);
  EXPECT_EQ(disk.Count(MemoryDisk::Kind::Write), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ChangeTest,
    ::testing::Values(ChangeCase{"AByteOfTheDriverRewritten",
                                 [](const BuiltFatImage& image, std::vector<uint8_t>& bytes) {
                                   bytes[image.FileByteOffset("NET/IPX.COM", 5500)] ^= 0xff;
                                 }},
                      ChangeCase{
                          "TheChoiceSetByAnotherRun",
                          // The same choice this run saves: only the bytes it loaded tell the
                          // image has changed.
                          [](const BuiltFatImage& image, std::vector<uint8_t>& bytes) {
                            bytes[image.FileByteOffset("NET/IPX.COM", Driver().ChoiceOffset())] = 2;
                          }},
                      ChangeCase{"TheFileGrown",
                                 [](const BuiltFatImage& image, std::vector<uint8_t>& bytes) {
                                   bytes[image.Find("NET/IPX.COM").entryOffset + 28] += 1;
                                 }},
                      ChangeCase{"ItsTimeStampChanged",
                                 [](const BuiltFatImage& image, std::vector<uint8_t>& bytes) {
                                   bytes[image.Find("NET/IPX.COM").entryOffset + 22] += 2;
                                 }},
                      ChangeCase{"TheFileDeleted",
                                 [](const BuiltFatImage& image, std::vector<uint8_t>& bytes) {
                                   bytes[image.Find("NET/IPX.COM").entryOffset] = 0xe5;
                                 }},
                      ChangeCase{"TheChainLedElsewhereWithTheSameBytesThere",
                                 [](const BuiltFatImage& image, std::vector<uint8_t>& bytes) {
                                   const std::vector<uint32_t>& chain =
                                       image.Find("NET/IPX.COM").clusters;
                                   const uint32_t spare =
                                       image.clusterCount;  // free, at the volume's end
                                   BuiltFatImage changed = image;
                                   changed.bytes = bytes;
                                   changed.SetFatEntry(chain[3], spare);
                                   changed.SetFatEntry(spare, chain[5]);
                                   for (uint32_t k = 0; k < image.clusterBytes; ++k) {
                                     changed.bytes[changed.ClusterOffset(spare) + k] =
                                         changed.bytes[changed.ClusterOffset(chain[4]) + k];
                                   }
                                   bytes = changed.bytes;
                                 }}),
    NamedByWhat());

struct ReadOnlyCase {
  const char* what;
  // The attribute byte of the folder entry: 0x01 is read-only, 0x20 archive, and 0x21 both.
  uint8_t attributes;
  bool writable;
  const char* row;
};

class ReadOnlyTest : public ::testing::TestWithParam<ReadOnlyCase> {};

// Two refusals with different rows: the entry's attribute reads as a locked file, an image that
// can't be written as a protected drive. With both at once the attribute decides the row.
TEST_P(ReadOnlyTest, AReadOnlyEntryOrAnUnwritableImageRefusesTheOpen) {
  const ReadOnlyCase& c = GetParam();
  FatImageLayout layout;
  const BuiltFatImage image = BuildFatImage(layout, {{"IPX.COM", Driver().bytes, c.attributes}});
  MemoryDisk disk(image.bytes);
  disk.writable = c.writable;
  auto run = std::make_unique<ImageRun>();
  run->Run(disk, {"IPX.COM", "2"});
  EXPECT_TRUE(run->Shows(c.row)) << ::testing::PrintToString(run->rows);
  EXPECT_EQ(disk.bytes, image.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReadOnlyTest,
    ::testing::Values(
        ReadOnlyCase{"ReadOnlyEntry", 0x21, true,
                     "Checking: IPX.COM = ERROR: File locked or hidden"},
        ReadOnlyCase{"ReadOnlyImage", 0x20, false,
                     "Checking: IPX.COM = ERROR: Drive not ready, or write protected"},
        ReadOnlyCase{"Both", 0x01, false, "Checking: IPX.COM = ERROR: File locked or hidden"}),
    NamedByWhat());

}  // namespace

namespace {

// A read that fails inside the image: the image's end met early (it shrank under the run)
// or a failing disk (162, EIO on a host). Either is told as what it is, never as damage,
// whether the load meets it or the save's check of what was loaded.
// The read that fails, in the order the save's check makes them: the driver's FAT entries,
// its bytes, then the scan of the whole FAT and the walk of every folder for a cross-link.
enum class FailingRead { FatEntries, Bytes, FatScan, Folder };

struct ReadFaultCase {
  const char* what;
  bool atTheSave;  // met by the save's check rather than by the load
  bool shrink;     // the image is cut short before the read; otherwise it fails with 162
  FailingRead read;
  veskor::FaultKind kind;
  const char* says;
};

class ReadFaultTest : public ::testing::TestWithParam<ReadFaultCase> {};

TEST_P(ReadFaultTest, AFailingReadIsNeitherDamageNorAChangeOnDisk) {
  const ReadFaultCase& c = GetParam();
  const BuiltDriver driver = Driver();
  // FAT16, whose FAT's first block holds nothing else that is read through the cache; LOG is
  // a folder that only the save's walk of every folder reads, the driver's lookup does not.
  const BuiltFatImage image = Floppy(driver, 16, false, {{"LOG/X.DAT", {'x'}}});
  const std::vector<uint32_t> chain = image.Find("NET/IPX.COM").clusters;
  const uint64_t folder = image.ClusterOffset(image.Find("LOG").clusters[0]);
  auto on = std::make_unique<OnVolume>(image.bytes);
  MemoryDisk& disk = on->disk;
  FatFiles* files = on->files.get();
  veskor::DriverImage* loaded = on->loaded.get();
  const veskor::FileName& name = on->name;
  bool armed = false;
  bool met = false;
  // Since armed: whether the driver's bytes were read, and the FAT after them (the scan).
  bool bytesRead = false;
  bool scanned = false;
  disk.before = [&](int n, MemoryDisk& d) {
    const MemoryDisk::Request& r = d.log.back();
    if (!armed || met || r.kind != MemoryDisk::Kind::Read) return;
    const bool fat =
        r.offset < image.fatOffset + image.fatBytes && r.offset + r.count > image.fatOffset;
    const bool bytes = r.offset >= image.ClusterOffset(chain[0]) &&
                       r.offset < image.ClusterOffset(chain.back()) + image.clusterBytes;
    const bool inFolder = r.offset < folder + image.clusterBytes && r.offset + r.count > folder;
    bool fails = false;
    switch (c.read) {
      case FailingRead::FatEntries:
        fails = fat;
        break;
      case FailingRead::Bytes:
        fails = bytes;
        break;
      case FailingRead::FatScan:
        fails = bytesRead && fat;
        break;
      case FailingRead::Folder:
        fails = scanned && inFolder;
        break;
    }
    scanned = scanned || (bytesRead && fat);
    bytesRead = bytesRead || bytes;
    if (!fails) return;
    met = true;
    if (c.shrink) {
      d.bytes.resize(r.offset);
    } else {
      d.failAt = n;
      d.failCode = 162;
    }
  };
  armed = !c.atTheSave;
  const veskor::IoResult load = veskor::LoadImage(*files, name, *loaded);
  if (!c.atTheSave) {
    EXPECT_EQ(load.failedAt, veskor::FileStep::Read);
  } else {
    ASSERT_FALSE(load.Failed());
    loaded->bytes.Set(static_cast<uint16_t>(driver.ChoiceOffset()), 2);
    armed = true;
    const veskor::IoResult saved = veskor::SaveImage(*files, name, *loaded);
    EXPECT_EQ(saved.failedAt, veskor::FileStep::Open);
    EXPECT_EQ(saved.status, veskor::IoStatus::DriveNotReady);
    EXPECT_EQ(disk.Count(MemoryDisk::Kind::Write), 0);
  }
  ASSERT_TRUE(met);
  EXPECT_EQ(files->Fault().kind, c.kind);
  EXPECT_FALSE(files->Fault().Damage());
  veskor::FaultMessage line;
  veskor::DescribeFault(files->Fault(), nullptr, line);
  char text[veskor::FaultMessage::Capacity + 1];
  line.CopyZ(text);
  EXPECT_STREQ(text, c.says);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReadFaultTest,
    ::testing::Values(
        ReadFaultCase{"FailingReadAtTheLoad", false, false, FailingRead::Bytes,
                      veskor::FaultKind::ReadFailed, "reading IPX.COM failed: DOS error 162"},
        ReadFaultCase{"ShrunkAtTheLoad", false, true, FailingRead::Bytes,
                      veskor::FaultKind::ImageShrank,
                      "the image shrank while VESKOR had it open (reading IPX.COM found its end; "
                      "truncated?)"},
        ReadFaultCase{"FailingFatReadAtTheSavesCheck", true, false, FailingRead::FatEntries,
                      veskor::FaultKind::ReadFailed, "reading IPX.COM failed: DOS error 162"},
        ReadFaultCase{"FailingReadOfTheBytesAtTheSavesCheck", true, false, FailingRead::Bytes,
                      veskor::FaultKind::ReadFailed, "reading IPX.COM failed: DOS error 162"},
        ReadFaultCase{"FailingReadOfTheWholeFatAtTheSavesCheck", true, false, FailingRead::FatScan,
                      veskor::FaultKind::ReadFailed, "reading IPX.COM failed: DOS error 162"},
        ReadFaultCase{"FailingFolderReadAtTheSavesCheck", true, false, FailingRead::Folder,
                      veskor::FaultKind::ReadFailed,
                      "reading the folder LOG failed: DOS error 162"},
        ReadFaultCase{"ShrunkUnderTheList", true, true, FailingRead::Bytes,
                      veskor::FaultKind::ImageShrank,
                      "the image shrank while VESKOR had it open (reading IPX.COM found its end; "
                      "truncated?)"}),
    NamedByWhat());

}  // namespace

namespace {

// Two FAT16 partitions, each with a driver: the first at sector 63, the second after it.
std::vector<uint8_t> TwoPartitions(const BuiltFatImage& volume, uint32_t& secondStart) {
  std::vector<uint8_t> disk = veskor::tools::InPartition(volume.bytes, 0x06, 63);
  secondStart = static_cast<uint32_t>(disk.size() / 512);
  uint8_t* e = disk.data() + 446 + 16;
  e[4] = 0x06;
  const uint32_t sectors = static_cast<uint32_t>(volume.bytes.size() / 512);
  for (int k = 0; k < 4; ++k) {
    e[8 + k] = static_cast<uint8_t>(secondStart >> (8 * k));
    e[12 + k] = static_cast<uint8_t>(sectors >> (8 * k));
  }
  disk.insert(disk.end(), volume.bytes.begin(), volume.bytes.end());
  return disk;
}

// A partition whose boot sector cannot be read might be the one meant: the run ends with
// the read error, naming it, and never goes on to the next FAT partition.
TEST(FatLayer, AnUnreadablePartitionIsNeverPassedOverForTheNext) {
  const BuiltFatImage volume = Floppy(Driver(), 16);
  uint32_t second = 0;
  MemoryDisk disk(TwoPartitions(volume, second));
  disk.before = [](int n, MemoryDisk& d) {
    if (d.log.back().kind == MemoryDisk::Kind::Read && d.log.back().offset == 63 * 512) {
      d.failAt = n;
      d.failCode = 162;
    }
  };
  const std::vector<uint8_t> before = disk.bytes;
  auto run = std::make_unique<ImageRun>();
  run->Run(disk, {"NET\\IPX.COM", "2"});
  EXPECT_EQ(run->search.finding, DiskFinding::Unreadable);
  EXPECT_EQ(run->search.partition, 1);
  EXPECT_EQ(Describe(run->search),
            "x.img: cannot be read: reading the boot sector of partition 1 (byte 32256) failed: "
            "DOS error 162");
  EXPECT_EQ(disk.bytes, before);

  // Read, it is taken, and the other is counted.
  MemoryDisk sound(TwoPartitions(volume, second));
  FatVolume found;
  const DiskSearch search = veskor::FindVolume(sound, 0, found);
  ASSERT_TRUE(search.Found());
  EXPECT_EQ(search.partition, 1);
  EXPECT_EQ(search.fatPartitions, 2);
}

// A read that fails while the image is opened says what was being read and, on the host,
// in the system's own words.
TEST(FatLayer, AFailedReadAtTheOpenSaysWhatWasReadAndWhy) {
  MemoryDisk disk(Floppy(Driver()).bytes);
  disk.failAt = 1;
  disk.failCode = 162;
  FatVolume volume;
  const DiskSearch search = veskor::FindVolume(disk, 0, volume);
  veskor::DiskMessage line;
  veskor::DescribeDiskSearch(search, "x.img", line, "Input/output error");
  char text[veskor::DiskMessage::Capacity + 1];
  line.CopyZ(text);
  EXPECT_STREQ(text,
               "x.img: cannot be read: reading its first sector (byte 0) failed: "
               "Input/output error");
}

}  // namespace

namespace {

// Another file whose entry or chain uses a cluster of the driver: the save would change it
// too. It is refused as damage, naming the other file or the cluster, and nothing is written.
struct CrossLinkCase {
  const char* what;
  std::function<uint32_t(BuiltFatImage&)> link;  // returns the cluster concerned
  const char* other;                             // the name told, "" for a chain
};

class CrossLinkTest : public ::testing::TestWithParam<CrossLinkCase> {};

TEST_P(CrossLinkTest, ACrossLinkedDriverIsNeverWritten) {
  const CrossLinkCase& c = GetParam();
  // Each FAT type: FAT16's and FAT32's entries are read a piece at a time, FAT12's packed
  // ones in one piece.
  for (const int type : {12, 16, 32}) {
    SCOPED_TRACE("FAT" + std::to_string(type));
    BuiltFatImage image = Floppy(Driver(), type);
    const uint32_t cluster = c.link(image);
    MemoryDisk disk(image.bytes);
    auto run = std::make_unique<ImageRun>();
    run->Run(disk, {"NET\\IPX.COM", "2"});
    ASSERT_TRUE(run->search.Found());
    EXPECT_FALSE(run->Shows("Saved!")) << ::testing::PrintToString(run->rows);
    EXPECT_TRUE(run->Shows("ERROR: Drive not ready, or write protected"));
    EXPECT_EQ(disk.bytes, image.bytes);
    EXPECT_EQ(disk.Count(MemoryDisk::Kind::Write), 0);
    EXPECT_EQ(run->files->Fault().kind, veskor::FaultKind::CrossLink);
    const std::string other = *c.other != '\0' ? c.other : "another file's FAT chain";
    EXPECT_EQ(run->Damage(), "cluster " + std::to_string(cluster) + " of IPX.COM is also used by " +
                                 other + " (cross-linked)");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, CrossLinkTest,
    ::testing::Values(CrossLinkCase{"AnotherEntryStartsInsideTheDriversChain",
                                    [](BuiltFatImage& image) {
                                      const uint32_t into = DriverChain(image)[3];
                                      image.Put16(image.Find("NET/OTHER.DAT").entryOffset + 26,
                                                  into);
                                      return into;
                                    },
                                    "OTHER.DAT"},
                      CrossLinkCase{"AnotherEntryStartsWhereTheDriverStarts",
                                    [](BuiltFatImage& image) {
                                      const uint32_t into = DriverChain(image)[0];
                                      image.Put16(image.Find("README.TXT").entryOffset + 26, into);
                                      image.Put32(image.Find("README.TXT").entryOffset + 28, 100);
                                      return into;
                                    },
                                    "README.TXT"},
                      CrossLinkCase{"AnotherChainRunsIntoTheDriversChain",
                                    [](BuiltFatImage& image) {
                                      const uint32_t into = DriverChain(image)[5];
                                      image.SetFatEntry(image.Find("README.TXT").clusters[1], into);
                                      return into;
                                    },
                                    ""},
                      // The FAT's very last entry, in the last piece of the FAT read.
                      CrossLinkCase{"TheVolumesLastClusterRunsIntoTheDriversChain",
                                    [](BuiltFatImage& image) {
                                      const uint32_t into = DriverChain(image)[7];
                                      image.SetFatEntry(image.clusterCount + 1, into);
                                      return into;
                                    },
                                    ""}),
    NamedByWhat());

}  // namespace

namespace {

// The cross-link scan tests the FAT a block of entries at a time against ranges that cover
// the driver's clusters (each run of neighbours one, the narrowest gaps closed where there
// are many), and looks closer only at a block that may lead into the chain. An entry that
// leads into it is found wherever it lies: in a block or after the last whole one, at an
// odd or even FAT12 entry, from a gap of a fragmented chain; a value beside the chain or
// in one of its gaps is no cross-link, and the byte is saved.
struct ScanCase {
  const char* what;
  int type;
  uint32_t clusters;  // the volume's, 0 for the fewest its type allows
  bool fragmented;
  size_t ahead;  // the bytes of a file made before the driver, whose clusters come first
  // Changes one FAT entry; returns the driver's cluster it now leads into, or 0 where it
  // leads into none of them.
  std::function<uint32_t(BuiltFatImage&, const std::vector<uint32_t>& chain)> link;
};

class CrossLinkScanTest : public ::testing::TestWithParam<ScanCase> {};

TEST_P(CrossLinkScanTest, EveryEntryThatLeadsIntoTheChainIsFound) {
  const ScanCase& c = GetParam();
  const BuiltDriver driver = Driver();
  FatImageLayout layout;
  layout.type = c.type;
  layout.clusters = c.clusters;
  layout.fragmented = c.fragmented;
  BuiltFatImage image = BuildFatImage(
      layout, {{"README.TXT", std::vector<uint8_t>(c.ahead, 'r')}, {"NET/IPX.COM", driver.bytes}});
  ASSERT_GE(DriverChain(image).size(), 12u);
  const uint32_t into = c.link(image, DriverChain(image));
  MemoryDisk disk(image.bytes);
  auto run = std::make_unique<ImageRun>();
  run->Run(disk, {"NET\\IPX.COM", "2"});
  ASSERT_TRUE(run->search.Found());
  if (into == 0) {
    EXPECT_TRUE(run->Shows("Saving IPX...Saved!")) << ::testing::PrintToString(run->rows);
    std::vector<uint8_t> expected = image.bytes;
    expected[image.FileByteOffset("NET/IPX.COM", driver.ChoiceOffset())] = 2;
    EXPECT_EQ(disk.bytes, expected);
    return;
  }
  EXPECT_FALSE(run->Shows("Saved!")) << ::testing::PrintToString(run->rows);
  EXPECT_EQ(disk.bytes, image.bytes);
  EXPECT_EQ(run->Damage(),
            "cluster " + std::to_string(into) +
                " of IPX.COM is also used by another file's FAT chain (cross-linked)");
}

// Points cluster's entry at value; returns the driver's cluster concerned (0 for none).
uint32_t Link(BuiltFatImage& image, uint32_t cluster, uint32_t value, uint32_t into) {
  image.SetFatEntry(cluster, value);
  return into;
}

// Moves the driver's k-th cluster to the free cluster to, its bytes and its links.
uint32_t MoveCluster(BuiltFatImage& image, size_t k, uint32_t to) {
  BuiltFatImage::Placed& driver = image.placed[image.placed.size() - 1];
  EXPECT_EQ(driver.path, "NET/IPX.COM");
  std::vector<uint32_t>& chain = driver.clusters;
  std::copy_n(image.bytes.begin() + static_cast<ptrdiff_t>(image.ClusterOffset(chain[k])),
              image.clusterBytes,
              image.bytes.begin() + static_cast<ptrdiff_t>(image.ClusterOffset(to)));
  image.SetFatEntry(to, k + 1 < chain.size() ? chain[k + 1] : image.EndOfChain());
  image.SetFatEntry(chain[k], 0);
  if (k > 0) image.SetFatEntry(chain[k - 1], to);
  if (k == 0) image.Put16(driver.entryOffset + 26, to);
  chain[k] = to;
  return to;
}

// Three of the driver's clusters moved far off, the gaps between the runs uneven.
void Scatter(BuiltFatImage& image) {
  MoveCluster(image, 3, 2000);
  MoveCluster(image, 7, 2600);
  MoveCluster(image, 10, 4000);
}

// Blocks are of 256 entries from cluster 2 on; a FAT12 of 4000 clusters has 15 whole ones,
// then 160 entries.
constexpr uint32_t BlockEdge = 2 + 256 * 3;  // the first entry of the fourth block

INSTANTIATE_TEST_SUITE_P(
    Table, CrossLinkScanTest,
    ::testing::Values(ScanCase{"Fat12OddLastEntryAfterTheWholeBlocks", 12, 4000, false, 700,
                               [](BuiltFatImage& i, const auto& chain) {
                                 return Link(i, i.clusterCount + 1, chain[2], chain[2]);
                               }},
                      ScanCase{"Fat12EvenLastEntryAfterTheWholeBlocks", 12, 3999, false, 700,
                               [](BuiltFatImage& i, const auto& chain) {
                                 return Link(i, i.clusterCount + 1, chain[2], chain[2]);
                               }},
                      ScanCase{"Fat12LastEntryEndsTheLastWholeBlock", 12, 256 * 15, false, 700,
                               [](BuiltFatImage& i, const auto& chain) {
                                 return Link(i, i.clusterCount + 1, chain.back(), chain.back());
                               }},
                      ScanCase{"Fat12OddEntryInsideABlock", 12, 4000, false, 700,
                               [](BuiltFatImage& i, const auto& chain) {
                                 return Link(i, 1001, chain.back(), chain.back());
                               }},
                      ScanCase{"Fat12EvenEntryInsideABlock", 12, 4000, false, 700,
                               [](BuiltFatImage& i, const auto& chain) {
                                 return Link(i, 1000, chain[0], chain[0]);
                               }},
                      ScanCase{"Fat12FirstEntryOfABlock", 12, 4000, false, 700,
                               [](BuiltFatImage& i, const auto& chain) {
                                 return Link(i, BlockEdge, chain[1], chain[1]);
                               }},
                      ScanCase{"Fat16LastEntryOfABlock", 16, 0, false, 700,
                               [](BuiltFatImage& i, const auto& chain) {
                                 return Link(i, BlockEdge - 1, chain[1], chain[1]);
                               }},
                      ScanCase{"Fat16FirstEntryOfABlock", 16, 0, false, 700,
                               [](BuiltFatImage& i, const auto& chain) {
                                 return Link(i, BlockEdge, chain.back(), chain.back());
                               }},
                      ScanCase{"Fat32FirstEntryOfABlock", 32, 0, false, 700,
                               [](BuiltFatImage& i, const auto& chain) {
                                 return Link(i, BlockEdge, chain[0], chain[0]);
                               }},
                      // FAT32's top four bits are no part of the cluster number.
                      ScanCase{"Fat32EntryWithItsTopBitsSet", 32, 0, false, 700,
                               [](BuiltFatImage& i, const auto& chain) {
                                 return Link(i, BlockEdge + 5, 0xf0000000u | chain[4], chain[4]);
                               }},
                      ScanCase{"Fat12FromAGapOfAFragmentedChain", 12, 4000, true, 700,
                               [](BuiltFatImage& i, const auto& chain) {
                                 return Link(i, chain[8] + 1, chain[9], chain[9]);
                               }},
                      ScanCase{"Fat16FromAGapOfAFragmentedChain", 16, 0, true, 700,
                               [](BuiltFatImage& i, const auto& chain) {
                                 return Link(i, chain[0] + 1, chain.back(), chain.back());
                               }},
                      ScanCase{"Fat32FragmentedChainFromTheLastEntry", 32, 0, true, 700,
                               [](BuiltFatImage& i, const auto& chain) {
                                 return Link(i, i.clusterCount + 1, chain[5], chain[5]);
                               }},
                      ScanCase{
                          "Fat32FragmentedChainFromAnEntryAfterTheWholeBlocks", 32, 0, true, 700,
                          [](BuiltFatImage& i, const auto& chain) {
                            return Link(i, i.clusterCount - 3, chain[10], chain[10]);
                          }},
                      // A chain past cluster 400, whose FAT12 entries use all twelve bits.
                      ScanCase{"Fat12OddEntryIntoAChainFarOn", 12, 4000, false, 200 * 1024,
                               [](BuiltFatImage& i, const auto& chain) {
                                 return Link(i, 3001, chain.back(), chain.back());
                               }},
                      ScanCase{"Fat12EvenEntryIntoAChainFarOn", 12, 4000, false, 200 * 1024,
                               [](BuiltFatImage& i, const auto& chain) {
                                 return Link(i, 3000, chain[6], chain[6]);
                               }},
                      ScanCase{"Fat16IntoAClusterOfAScatteredChain", 16, 0, false, 700,
                               [](BuiltFatImage& i, const auto&) {
                                 Scatter(i);
                                 return Link(i, 3000, 2600, 2600);
                               }},
                      ScanCase{"Fat16IntoTheFirstRunOfAScatteredChain", 16, 0, false, 700,
                               [](BuiltFatImage& i, const auto& chain) {
                                 const uint32_t first = chain[1];
                                 Scatter(i);
                                 return Link(i, 3000, first, first);
                               }},
                      ScanCase{"Fat12BesideTheChainIsNoCrossLink", 12, 4000, false, 700,
                               [](BuiltFatImage& i, const auto& chain) {
                                 return Link(i, 1001, chain.back() + 1, 0);
                               }},
                      ScanCase{"Fat32BesideTheChainIsNoCrossLink", 32, 0, false, 700,
                               [](BuiltFatImage& i, const auto& chain) {
                                 return Link(i, i.clusterCount + 1, chain.back() + 1, 0);
                               }},
                      // Into the first gap (kept open between two ranges) and a later one (closed).
                      ScanCase{"Fat16IntoAGapOfAFragmentedChainIsNoCrossLink", 16, 0, true, 700,
                               [](BuiltFatImage& i, const auto& chain) {
                                 Link(i, i.clusterCount + 1, chain[0] + 1, 0);
                                 return Link(i, i.clusterCount, chain[9] + 1, 0);
                               }},
                      // Where a moved cluster was, and beside one moved far off.
                      ScanCase{"Fat16IntoTheGapsOfAScatteredChainIsNoCrossLink", 16, 0, false, 700,
                               [](BuiltFatImage& i, const auto& chain) {
                                 const uint32_t left = chain[7];
                                 Scatter(i);
                                 Link(i, 3000, left, 0);
                                 return Link(i, 3001, 2601, 0);
                               }},
                      ScanCase{"Fat32IntoAGapOfAFragmentedChainIsNoCrossLink", 32, 0, true, 700,
                               [](BuiltFatImage& i, const auto& chain) {
                                 Link(i, BlockEdge, chain[0] + 1, 0);
                                 return Link(i, i.clusterCount + 1, chain[9] + 1, 0);
                               }}),
    NamedByWhat());

}  // namespace

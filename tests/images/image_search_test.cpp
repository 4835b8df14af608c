// The search for drivers inside an image (the host's --find and the page share it): its
// cost grows with the volume's folders, each folder and cluster read once, it follows every
// folder there is, and a driver the run cannot reach is named with the reason.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "driver_builder.hpp"
#include "fat_files.hpp"
#include "fat_image_builder.hpp"
#include "fat_volume.hpp"
#include "fat_walk.hpp"
#include "image/image_messages.hpp"
#include "image/image_search.hpp"
#include "support/memory_disk.hpp"
#include "support/table_test.hpp"

namespace {

using veskor::FatFiles;
using veskor::FatVolume;
using veskor::testing::MemoryDisk;
using veskor::tools::BuildDriver;
using veskor::tools::BuildFatImage;
using veskor::tools::BuiltFatImage;
using veskor::tools::FatImageFile;
using veskor::tools::FatImageLayout;

template <uint16_t N>
std::string Plain(const veskor::Text<N>& text) {
  std::string s;
  for (uint16_t i = 0; i < text.Length(); ++i) s += static_cast<char>(text.At(i));
  return s;
}

// What the search told, one line each, in the words the user is told.
struct Told final : veskor::ImageSearchReport {
  std::vector<std::string> found;
  std::vector<std::string> said;
  bool stopped = false;

  void Found(const veskor::FileName& path, const veskor::DriverConfig&) override {
    found.push_back(Plain(path));
  }
  void Unreadable(const veskor::FileName& path, const veskor::FatFault& fault) override {
    veskor::FaultMessage line;
    veskor::DescribeUnreadable(path, fault, nullptr, line);
    said.push_back(Plain(line));
  }
  void OutOfReach(const veskor::FileName& path, veskor::Reach why) override {
    veskor::FaultMessage line;
    veskor::DescribeOutOfReach(path, why, line);
    said.push_back(Plain(line));
  }
  void Stopped(int32_t) override { stopped = true; }
};

struct Searched {
  Told told;
  int reads = 0;
};

Searched Search(const BuiltFatImage& image) {
  MemoryDisk disk(image.bytes);
  FatVolume volume;
  EXPECT_TRUE(veskor::FindVolume(disk, 0, volume).Found());
  auto files = std::make_unique<FatFiles>(volume);
  files->ReadOnly();
  auto driver = std::make_unique<veskor::DriverImage>();
  Searched searched;
  disk.log.clear();
  veskor::SearchImage(volume, *files, *driver, searched.told);
  searched.reads = disk.Count(MemoryDisk::Kind::Read);
  return searched;
}

std::vector<uint8_t> Driver() {
  return BuildDriver(veskor::tools::SampleLayout()).bytes;
}

// count folders of one cluster each, D0 to Dn under TOP, whose chains all run on into
// one long tail of deleted entries: a damaged image, as one that a crafted image makes.
// The tail grows with the folders, so a search that read it again for each folder would
// cost the square of the folders, not a multiple of them.
BuiltFatImage SharedTail(int count) {
  std::vector<FatImageFile> files;
  for (int k = 0; k < count; ++k) {
    files.push_back({"T" + std::to_string(k / 12) + "/D" + std::to_string(k) + "/X.DAT", {'x'}});
  }
  FatImageLayout layout;
  layout.type = 16;
  layout.rootEntries = 512;
  const uint32_t tailClusters = 2 * static_cast<uint32_t>(count);
  layout.clusters = 4085 + 2 * static_cast<uint32_t>(count) + tailClusters + 400;
  BuiltFatImage image = BuildFatImage(layout, files);
  // The tail: two clusters for each folder at the volume's end, full of deleted entries.
  const uint32_t tail = image.clusterCount + 2 - tailClusters;
  for (uint32_t c = tail; c < image.clusterCount + 2; ++c) {
    for (uint32_t at = 0; at < image.clusterBytes; at += 32) {
      image.bytes[image.ClusterOffset(c) + at] = 0xe5;
    }
    image.SetFatEntry(c, c + 1 < image.clusterCount + 2 ? c + 1 : image.EndOfChain());
  }
  for (int k = 0; k < count; ++k) {
    const std::string name = "T" + std::to_string(k / 12) + "/D" + std::to_string(k);
    const uint32_t own = image.Find(name).clusters[0];
    // Deleted entries fill the rest of the folder's own cluster, then its chain runs on.
    for (uint32_t at = 3 * 32; at < image.clusterBytes; at += 32) {
      image.bytes[image.ClusterOffset(own) + at] = 0xe5;
    }
    image.SetFatEntry(own, tail);
  }
  return image;
}

TEST(ImageSearch, EachFolderAndClusterIsReadOnceSoTheCostGrowsWithTheFolders) {
  const Searched small = Search(SharedTail(128));
  const Searched large = Search(SharedTail(1024));
  // Eight times the folders: about eight times the reads, never sixty-four.
  EXPECT_LT(large.reads, 12 * small.reads) << small.reads << " " << large.reads;
  // Every folder but the first to reach the tail is told as cross-linked with it.
  int crossLinked = 0;
  for (const std::string& line : large.told.said) {
    crossLinked += line.find("(cross-linked)") != std::string::npos ? 1 : 0;
  }
  EXPECT_EQ(crossLinked, 1023);
}

TEST(ImageSearch, EveryFolderIsFollowedPastFourThousand) {
  std::vector<FatImageFile> files;
  for (int k = 0; k < 5000; ++k) {
    files.push_back({"T" + std::to_string(k / 14) + "/D" + std::to_string(k) + "/X.DAT", {'x'}});
  }
  files.push_back({"T357/D4999/IPX.COM", Driver()});
  FatImageLayout layout;
  layout.type = 16;
  layout.rootEntries = 512;
  layout.clusters = 12000;
  const Searched searched = Search(BuildFatImage(layout, files));
  EXPECT_EQ(searched.told.found, std::vector<std::string>{"T357\\D4999\\IPX.COM"});
  EXPECT_TRUE(searched.told.said.empty());
  EXPECT_FALSE(searched.told.stopped);
}

// A driver where the run cannot be given its path is named, with the reason.
struct ReachCase {
  const char* what;
  std::string folders;  // the folders on the way, "/" after each
  std::string says;     // after the path
};

class OutOfReachTest : public ::testing::TestWithParam<ReachCase> {};

std::string Repeated(const std::string& part, int times) {
  std::string s;
  for (int k = 0; k < times; ++k) s += part;
  return s;
}

TEST_P(OutOfReachTest, ADriverTheRunCannotReachIsNamedWithTheReason) {
  const ReachCase& c = GetParam();
  FatImageLayout layout;
  layout.type = 16;
  const Searched searched =
      Search(BuildFatImage(layout, {{c.folders + "IPX.COM", Driver()}, {"IPX.COM", Driver()}}));
  EXPECT_EQ(searched.told.found, std::vector<std::string>{"IPX.COM"});
  ASSERT_EQ(searched.told.said.size(), 1u);
  EXPECT_NE(searched.told.said[0].find(c.says), std::string::npos) << searched.told.said[0];
}

INSTANTIATE_TEST_SUITE_P(
    Table, OutOfReachTest,
    ::testing::Values(ReachCase{"DeeperThan64Folders", Repeated("A/", 65),
                                " is a driver that VESKOR cannot be given: it lies deeper than "
                                "the 64 folders a DOS path reaches"},
                      ReachCase{"PathLongerThan255Characters", Repeated("ABCDEFGH/", 30),
                                " is a driver that VESKOR cannot be given: its path is longer "
                                "than the 255 characters a name may have"}),
    veskor::testing::NamedByWhat());

// The deepest a DOS path reaches is still within reach: the driver there is listed.
TEST(ImageSearch, ADriverExactly64FoldersDeepIsFound) {
  FatImageLayout layout;
  layout.type = 16;
  const std::string path = Repeated("A/", 64) + "IPX.COM";
  const Searched searched = Search(BuildFatImage(layout, {{path, Driver()}}));
  EXPECT_EQ(searched.told.found, std::vector<std::string>{Repeated("A\\", 64) + "IPX.COM"});
  EXPECT_TRUE(searched.told.said.empty());
  EXPECT_FALSE(searched.told.stopped);
}

// A folder longer than FAT allows is told as that, not as a chain that loops or leaves.
TEST(ImageSearch, AFolderLongerThanFatAllowsIsToldSo) {
  FatImageLayout layout;
  layout.type = 16;
  layout.clusters = 8192;
  BuiltFatImage image = BuildFatImage(layout, {{"NET/X.DAT", {'x'}}, {"IPX.COM", Driver()}});
  // NET's chain runs on through 4,100 clusters of 512 bytes of deleted entries: 65,600
  // entries, with no end among them.
  uint32_t last = image.Find("NET").clusters[0];
  for (uint32_t at = 3 * 32; at < image.clusterBytes; at += 32) {
    image.bytes[image.ClusterOffset(last) + at] = 0xe5;
  }
  const uint32_t first = image.clusterCount + 2 - 4100;
  for (uint32_t c = first; c < first + 4100; ++c) {
    for (uint32_t at = 0; at < image.clusterBytes; at += 32) {
      image.bytes[image.ClusterOffset(c) + at] = 0xe5;
    }
    image.SetFatEntry(last, c);
    last = c;
  }
  image.SetFatEntry(last, image.EndOfChain());
  const Searched searched = Search(image);
  EXPECT_EQ(searched.told.found, std::vector<std::string>{"IPX.COM"});
  EXPECT_EQ(searched.told.said,
            std::vector<std::string>{"NET cannot be read: the folder NET is longer than FAT "
                                     "allows (more than 65,536 entries)"});
}

}  // namespace

namespace {

// Counts what a walk meets.
struct Counted final : veskor::FatWalk::Visitor {
  int files = 0;
  void File(int32_t, const veskor::FatEntry&) override { ++files; }
  void Passed(int32_t, const veskor::FatEntry&, const veskor::FatFault&) override {}
  void Unreadable(int32_t, const veskor::FatFault&) override {}
};

// A volume with more folders than the walk keeps is walked that far, and the walk says it
// stopped; the search's line says why and what was left out.
TEST(ImageSearch, AWalkThatCannotKeepEveryFolderSaysItStopped) {
  std::vector<FatImageFile> files;
  for (int k = 0; k < 40; ++k) files.push_back({"D" + std::to_string(k) + "/X.DAT", {'x'}});
  FatImageLayout layout;
  layout.type = 16;
  const BuiltFatImage image = BuildFatImage(layout, files);
  MemoryDisk disk(image.bytes);
  FatVolume volume;
  ASSERT_TRUE(veskor::FindVolume(disk, 0, volume).Found());
  Counted whole;
  EXPECT_TRUE(veskor::SharedWalk().Walk(volume, whole));
  EXPECT_EQ(whole.files, 40);
  Counted part;
  EXPECT_FALSE(veskor::SharedWalk().Walk(volume, part, 11));
  EXPECT_EQ(part.files, 10);  // the root and ten of its folders

  veskor::FaultMessage line;
  veskor::DescribeStopped(65536, line);
  EXPECT_EQ(Plain(line),
            "the search stopped after 65536 folders, the most it keeps: the drivers in the "
            "folders it did not read are not listed");
}

}  // namespace

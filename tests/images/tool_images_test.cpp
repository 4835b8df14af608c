// The real program on disk images that Debian's own tools made: mkfs.fat for the volumes,
// sfdisk for partition tables, mtools to put drivers in (and to read them back), qemu-img
// for the container formats. After each save the whole image differs from before in the
// one byte of the choice (cmp -l), fsck.fat finds the volume as clean as before, and mcopy
// reads back the very driver that a run on a plain file would have written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "driver_builder.hpp"
#include "fat_image_builder.hpp"
#include "fat_volume.hpp"
#include "image/image_messages.hpp"
#include "platform/fat/fat_layout.hpp"
#include "support/host_run.hpp"
#include "support/table_test.hpp"

namespace {

using veskor::testing::BinaryRun;
using veskor::testing::NamedByWhat;
using veskor::testing::ReadBytes;
using veskor::testing::RunBinary;
using veskor::testing::RunTool;
using veskor::testing::ScratchFolder;
using veskor::testing::WriteBytes;
using veskor::tools::BuildDriver;
using veskor::tools::DriverLayout;
using veskor::tools::SampleLayout;

constexpr uint64_t KiB = 1024;

// The name that a run probes for a name argument, as the program's rules complete it.
std::string Completed(std::string name) {
  // The order matters: "NET\" first becomes "NET\IPX.COM", which then already has its dot four
  // places from the end. "NET/IPX" has none there and becomes "NET/IPX.COM". The length is tested
  // first so that the index can't wrap below zero for a name like "IPX". The name must not be
  // empty.
  if (name.back() == '\\' || name.back() == '/') name += "IPX.COM";
  if (name.size() < 4 || name[name.size() - 4] != '.') name += ".COM";
  return name;
}
constexpr uint64_t MiB = 1024 * KiB;

// The same, for a step that has to work.
std::string MustRun(const std::string& folder, const std::string& name,
                    const std::vector<std::string>& args) {
  const BinaryRun run = RunTool(name, folder, args);
  // EXPECT and not ASSERT, which gtest allows only in functions that return nothing. A failed tool
  // therefore marks the test as failed, but the steps after it still run.
  EXPECT_EQ(run.exitCode, 0) << name << " failed: " << run.screen << run.output;
  return run.output;
}

// A driver big enough to span many clusters, with the choice byte far from its start.
DriverLayout BigLayout() {
  // The 36000 bytes take 71 clusters of 512 bytes, and still two of the 32 KiB clusters that are
  // the largest in the tables below, so a chain has to be followed on each of those volumes.
  DriverLayout layout = SampleLayout();
  layout.leading = 20000;
  layout.padTo = 36000;
  return layout;
}

// Where a volume lies in its image, as mtools and the partition's byte range name it.
struct Volume {
  // A name inside the scratch folder, without a path, since the tools and the program are run
  // there.
  std::string image;
  uint64_t offset = 0;
  uint64_t length = 0;  // 0: to the image's end
  // mtools takes the start of a volume in bytes after "@@": a partition at sector 2048 gives
  // "hd.img@@1048576".
  std::string Mtools() const { return offset == 0 ? image : image + "@@" + std::to_string(offset); }
};

// The volume at the start of an image described as the builder describes its own, from the
// boot sector, so that a test can damage a tool-made volume's FAT or entries exactly.
veskor::tools::BuiltFatImage Measured(std::vector<uint8_t> bytes) {
  namespace field = veskor::fat_layout;
  veskor::tools::BuiltFatImage v;
  const auto le16 = [&](size_t at) { return uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8; };
  const auto le32 = [&](size_t at) { return le16(at) | le16(at + 2) << 16; };
  v.bytesPerSector = le16(field::BytesPerSector);
  v.clusterBytes = v.bytesPerSector * bytes[field::SectorsPerCluster];
  v.fats = bytes[field::FatCount];
  const uint64_t rootBytes = le16(field::RootEntries) * field::EntryBytes;
  const uint64_t total =
      le16(field::TotalSectors16) != 0 ? le16(field::TotalSectors16) : le32(field::TotalSectors32);
  const uint32_t fatSectors = le16(field::SectorsPerFat16) != 0 ? le16(field::SectorsPerFat16)
                                                                : le32(field::SectorsPerFat32);
  v.fatOffset = static_cast<uint64_t>(le16(field::ReservedSectors)) * v.bytesPerSector;
  v.fatBytes = static_cast<uint64_t>(fatSectors) * v.bytesPerSector;
  v.rootOffset = v.fatOffset + v.fats * v.fatBytes;
  v.dataOffset =
      v.rootOffset + (rootBytes + v.bytesPerSector - 1) / v.bytesPerSector * v.bytesPerSector;
  v.clusterCount =
      static_cast<uint32_t>((total * v.bytesPerSector - v.dataOffset) / v.clusterBytes);
  v.type = v.clusterCount < 4085 ? 12 : v.clusterCount < 65525 ? 16 : 32;
  v.rootCluster = v.type == 32 ? le32(field::RootCluster) : 0;
  v.bytes = std::move(bytes);
  return v;
}

// The offset of the one folder entry whose 8.3 name is name11 ("NET        ").
uint64_t EntryOffset(const veskor::tools::BuiltFatImage& v, const std::string& name11) {
  namespace field = veskor::fat_layout;
  uint64_t found = 0;
  int count = 0;
  for (uint64_t at = v.fatOffset; at + field::EntryBytes <= v.bytes.size();
       at += field::EntryBytes) {
    if (std::equal(name11.begin(), name11.end(), v.bytes.begin() + static_cast<long>(at)) &&
        v.bytes[at + field::EntryAttributes] != field::LongNameAttributes) {
      found = at;
      ++count;
    }
  }
  EXPECT_EQ(count, 1) << name11;
  return found;
}

class ToolImages : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return dir_ / name; }

  void MakeEmpty(const std::string& name, uint64_t bytes) {
    WriteBytes(Path(name), {});
    // The file is written empty first and then stretched, which fills it with zeros.
    ASSERT_EQ(truncate(Path(name).c_str(), static_cast<off_t>(bytes)), 0);
  }

  // A bare FAT volume of kib KiB made by mkfs.fat with the given options.
  Volume Format(const std::string& name, uint64_t kib, std::vector<std::string> options) {
    // The command becomes, for example, "mkfs.fat -C -F 12 -s 8 vol.img 8192": -C creates the
    // file, and the last argument is its size in KiB.
    options.insert(options.begin(), "-C");
    options.push_back(name);
    options.push_back(std::to_string(kib));
    MustRun(dir_.path(), "mkfs.fat", options);
    return Volume{name, 0, 0};
  }

  // Puts bytes into the volume under path (folders made as needed), as mcopy does.
  void Put(const Volume& volume, const std::string& path, const std::vector<uint8_t>& bytes) {
    WriteBytes(Path("put.tmp"), bytes);
    std::string folder;
    // Makes the folders from the outside in: for a path A/B/C.COM first A and then A/B.
    for (size_t at = path.find('/'); at != std::string::npos; at = path.find('/', at + 1)) {
      folder = path.substr(0, at);
      // The result is not checked, because the folder may already be there from an earlier Put
      // into it.
      RunTool("mmd", dir_.path(), {"-i", volume.Mtools(), "-D", "s", "::" + folder});
    }
    MustRun(dir_.path(), "mcopy", {"-o", "-i", volume.Mtools(), "put.tmp", "::" + path});
  }

  std::vector<uint8_t> Get(const Volume& volume, const std::string& path) {
    // The file of an earlier call must go first; otherwise, if mcopy failed, its old bytes could
    // be taken for this result.
    unlink(Path("get.tmp").c_str());
    MustRun(dir_.path(), "mcopy", {"-n", "-i", volume.Mtools(), "::" + path, "get.tmp"});
    return ReadBytes(Path("get.tmp"));
  }

  // The clusters of path's chain, in order, as mshowfat lists them ("<2-5> <9>").
  std::vector<uint32_t> Clusters(const Volume& volume, const std::string& path) {
    const std::string listed =
        MustRun(dir_.path(), "mshowfat", {"-i", volume.Mtools(), "::" + path});
    std::vector<uint32_t> chain;
    for (size_t at = listed.find('<'); at != std::string::npos; at = listed.find('<', at + 1)) {
      const uint32_t first = static_cast<uint32_t>(std::stoul(listed.substr(at + 1)));
      const size_t dash = listed.find_first_of("->", at);
      const uint32_t last =
          listed[dash] == '-' ? static_cast<uint32_t>(std::stoul(listed.substr(dash + 1))) : first;
      for (uint32_t c = first; c <= last; ++c) chain.push_back(c);
    }
    return chain;
  }

  // fsck.fat's verdict on the volume (which it reads from a file of its own): its exit code
  // and report, without the lines that name the file.
  std::string Fsck(const Volume& volume) {
    // fsck.fat gets a file that holds just the volume, cut out of the image, so that partitions,
    // or the footer of a VHD, stay out of its sight. With -n it changes nothing, and it works on
    // the copy in any case.
    std::vector<uint8_t> image = ReadBytes(Path(volume.image));
    const uint64_t end = volume.length == 0 ? image.size() : volume.offset + volume.length;
    WriteBytes(Path("fsck.img"),
               std::vector<uint8_t>(image.begin() + static_cast<long>(volume.offset),
                                    image.begin() + static_cast<long>(end)));
    const BinaryRun run = RunTool("fsck.fat", dir_.path(), {"-n", "fsck.img"});
    // The exit code is the first line, so that a report that starts with "0\n" means a volume
    // without errors.
    std::string report = std::to_string(run.exitCode) + "\n";
    for (size_t start = 0; start < run.output.size();) {
      size_t end = run.output.find('\n', start);
      // A last line without a line break ends with the text.
      if (end == std::string::npos) end = run.output.size();
      const std::string line = run.output.substr(start, end - start);
      // Also drops the line that starts with the tool's own name; what is left can be compared
      // between two calls.
      if (line.find("fsck.img") == std::string::npos && line.find("fsck.fat ") != 0) {
        report += line + "\n";
      }
      start = end + 1;
    }
    return report;
  }

  // The driver that "veskor FILE choice" writes for a plain file holding bytes.
  std::vector<uint8_t> SavedOnHost(const std::vector<uint8_t>& bytes, int choice) {
    // This is the yardstick for the images: the same program on a plain file, without the FAT
    // layer in between. HOST.COM is written anew each time, so results of earlier calls have no
    // influence.
    WriteBytes(Path("HOST.COM"), bytes);
    const BinaryRun run =
        veskor::testing::RunVeskor(dir_.path(), {"HOST.COM", std::to_string(choice)});
    EXPECT_NE(run.screen.find("Saved!"), std::string::npos) << run.screen;
    return ReadBytes(Path("HOST.COM"));
  }

  BinaryRun Veskor(std::vector<std::string> args, bool asUnprivileged = false) {
    return veskor::testing::RunVeskor(dir_.path(), args, asUnprivileged);
  }

  // Runs "veskor -i IMAGE [options] name choice" on a driver that the volume holds at path
  // and checks everything a save must leave: one byte changed in the whole image, the volume
  // as clean as before, and the driver that the host run writes.
  void SaveAndCheck(const Volume& volume, const std::string& path, const std::string& name,
                    int choice, std::vector<std::string> options = {}) {
    // Read from the volume and not passed in by the caller, so the check also holds for a driver
    // that an earlier save has already changed.
    const std::vector<uint8_t> driver = Get(volume, path);
    ASSERT_FALSE(driver.empty());
    const std::vector<uint8_t> expected = SavedOnHost(driver, choice);
    // Choosing what the driver already has would change no byte, and the count of one difference
    // below could not be met.
    ASSERT_NE(expected, driver) << "the choice must change the driver";
    // The states before the run are all taken here: the report of fsck.fat, the length, and a copy
    // of the image for cmp.
    const std::string fsckBefore = Fsck(volume);
    const std::vector<uint8_t> before = ReadBytes(Path(volume.image));
    MustRun(dir_.path(), "cp", {volume.image, "before.img"});

    std::vector<std::string> args = {"-i", volume.image};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {name, std::to_string(choice)});
    const BinaryRun run = Veskor(args);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.screen.find("Checking: " + Completed(name) + " = Found"), std::string::npos)
        << run.screen;
    EXPECT_NE(run.screen.find("Saving IPX...Saved!"), std::string::npos) << run.screen;

    // cmp -l prints one line for each byte that differs, so one line break means one changed byte.
    // It ends with a code other than 0 when the files differ, as they must here, so MustRun would
    // not do.
    const BinaryRun cmp = RunTool("cmp", dir_.path(), {"-l", "before.img", volume.image});
    EXPECT_EQ(std::count(cmp.output.begin(), cmp.output.end(), '\n'), 1) << cmp.output;
    // A longer or shorter image is not a differing byte to cmp, so the length is checked on its
    // own.
    EXPECT_EQ(ReadBytes(Path(volume.image)).size(), before.size());
    EXPECT_EQ(Fsck(volume), fsckBefore);
    // Equal reports alone would also pass for a volume that had errors from the start; this asks
    // for none.
    EXPECT_EQ(fsckBefore.substr(0, 2), "0\n") << fsckBefore;
    // Closes the circle: mcopy follows the chain on its own, so a byte written at the wrong place
    // in the image can't pass for the right one.
    EXPECT_EQ(Get(volume, path), expected);
  }

  ScratchFolder dir_;
};

// Every standard floppy from 160 KB to 2.88 MB, and volumes of each FAT type with several
// sizes of sector and cluster, each as mkfs.fat makes them by default or as told.
struct FormatCase {
  const char* what;
  uint64_t kib;
  // Goes to mkfs.fat before the name and the size; when empty, the tool picks the layout by the
  // size.
  std::vector<std::string> options;
};

// The parameter comes from WithParamInterface because ToolImages already is a gtest Test;
// TestWithParam would bring in a second one.
class EveryVolumeTest : public ToolImages, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(EveryVolumeTest, SavesOneByteInEveryKindOfVolume) {
  const FormatCase& c = GetParam();
  const std::vector<uint8_t> driver = BuildDriver(BigLayout()).bytes;
  const Volume volume = Format("vol.img", c.kib, c.options);
  // Files before and after it, so that the driver is not alone in its folder.
  Put(volume, "README.TXT", std::vector<uint8_t>(3000, 'r'));
  // The first file put into NET creates the folder; the driver then gets an entry between two
  // others and clusters that do not start at the front of the data.
  Put(volume, "NET/FIRST.DAT", std::vector<uint8_t>(700, 'f'));
  Put(volume, "NET/IPX.COM", driver);
  Put(volume, "NET/LAST.DAT", std::vector<uint8_t>(900, 'l'));
  // The driver goes by two names here: the path with a slash for mtools, and the folder alone for
  // the program, which has to complete it.
  SaveAndCheck(volume, "NET/IPX.COM", "NET\\", 2);
}

INSTANTIATE_TEST_SUITE_P(
    Table, EveryVolumeTest,
    ::testing::Values(
        FormatCase{"Floppy160KB", 160, {}}, FormatCase{"Floppy180KB", 180, {}},
        FormatCase{"Floppy320KB", 320, {}}, FormatCase{"Floppy360KB", 360, {}},
        FormatCase{"Floppy720KB", 720, {}}, FormatCase{"Floppy1200KB", 1200, {}},
        FormatCase{"Floppy1440KB", 1440, {}}, FormatCase{"Floppy2880KB", 2880, {}},
        FormatCase{"Fat12With8SectorsACluster", 8 * KiB, {"-F", "12", "-s", "8"}},
        FormatCase{"Fat16With512ByteClusters", 24 * KiB, {"-F", "16", "-s", "1"}},
        FormatCase{"Fat16With2KiBSectors", 64 * KiB, {"-F", "16", "-S", "2048", "-s", "2"}},
        FormatCase{"Fat16With32KiBClusters", 256 * KiB, {"-F", "16", "-s", "64"}},
        FormatCase{"Fat32With512ByteClusters", 40 * KiB, {"-F", "32", "-s", "1"}},
        FormatCase{"Fat32With4KiBSectors", 300 * KiB, {"-F", "32", "-S", "4096", "-s", "1"}},
        FormatCase{"Fat32With2CopiesOfA1FatVolume", 260 * KiB, {"-F", "32", "-f", "1", "-s", "8"}}),
    NamedByWhat());

// The floppies of DOS 1, whose boot sector holds no BPB: mkfs.fat makes each in its DOS
// geometry, the BPB is wiped for the run, and put back for fsck.fat and mcopy to check.
class FloppyWithoutBpbTest : public ToolImages, public ::testing::WithParamInterface<FormatCase> {};

// Without a BPB only the size of the image and the media byte are left to tell the layout. The
// program must therefore know the root folder and cluster sizes that the options in the table give
// to mkfs.fat.
TEST_P(FloppyWithoutBpbTest, FloppiesWithoutABpbAreKnownByTheirSizeAndMediaByte) {
  const FormatCase& c = GetParam();
  const std::vector<uint8_t> driver = BuildDriver(BigLayout()).bytes;
  const Volume volume = Format("old.img", c.kib, c.options);
  Put(volume, "IPX.COM", driver);
  // Has to come before the wipe, since mcopy needs the BPB to read the volume.
  const std::vector<uint8_t> expected = SavedOnHost(Get(volume, "IPX.COM"), 2);
  std::vector<uint8_t> image = ReadBytes(Path("old.img"));
  // Bytes 11 to 61, which are the BPB and the fields behind it up to the end of the type label;
  // the jump and the name before them stay.
  const std::vector<uint8_t> bpb(image.begin() + 11, image.begin() + 62);
  std::fill(image.begin() + 11, image.begin() + 62, 0);
  WriteBytes(Path("old.img"), image);

  // With no name given, the program looks for IPX.COM in the root, where the driver was put.
  const BinaryRun run = Veskor({"-i", "old.img", "2"});
  EXPECT_NE(run.screen.find("Saving IPX...Saved!"), std::string::npos) << run.screen;
  std::vector<uint8_t> after = ReadBytes(Path("old.img"));
  size_t changed = 0;
  // Counted here and not with cmp, because both states are in memory. It must be done before the
  // BPB is put back, which would add its own bytes to the difference.
  for (size_t k = 0; k < image.size(); ++k) changed += image[k] != after[k] ? 1 : 0;
  EXPECT_EQ(changed, 1u);
  std::copy(bpb.begin(), bpb.end(), after.begin() + 11);
  WriteBytes(Path("old.img"), after);
  EXPECT_EQ(Fsck(volume).substr(0, 2), "0\n");
  EXPECT_EQ(Get(volume, "IPX.COM"), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FloppyWithoutBpbTest,
    ::testing::Values(
        FormatCase{"Floppy160KB", 160, {"-s", "1", "-r", "64", "-M", "0xfe", "-g", "1/8"}},
        FormatCase{"Floppy180KB", 180, {"-s", "1", "-r", "64", "-M", "0xfc", "-g", "1/9"}},
        FormatCase{"Floppy320KB", 320, {"-s", "2", "-r", "112", "-M", "0xff", "-g", "2/8"}},
        FormatCase{"Floppy360KB", 360, {"-s", "2", "-r", "112", "-M", "0xfd", "-g", "2/9"}}),
    NamedByWhat());

// A hard-disk image with primary and logical partitions, each volume made in place.
class PartitionedDisk : public ToolImages {
 protected:
  void SetUp() override {
    // The disk has 409600 sectors, and the last partition of the table ends at sector 372736. The
    // file needs its size first, since sfdisk lays the partitions out on what it finds. The
    // logical partitions leave gaps of 2048 sectors before them, where their own table sectors go.
    MakeEmpty("hd.img", 200 * MiB);
    WriteBytes(Path("table.sfdisk"),
               Bytes("label: dos\n"
                     "start=2048, size=65536, type=6\n"      // 1: FAT16
                     "start=67584, type=5\n"                 // 2: extended
                     "start=69632, size=20480, type=83\n"    // 5: not FAT
                     "start=92160, size=270336, type=c\n"    // 6: FAT32
                     "start=364544, size=8192, type=1\n"));  // 7: FAT12
    // Run through a shell because sfdisk reads the table from its standard input.
    MustRun(dir_.path(), "sh", {"-c", "sfdisk -q hd.img < table.sfdisk"});
    // Start and size repeat the numbers of the table above, and both places have to be changed
    // together; otherwise a volume would lie outside its partition.
    fat16_ = MakeVolume(2048, 65536, {"-F", "16"});
    fat32_ = MakeVolume(92160, 270336, {"-F", "32", "-s", "1"});
    fat12_ = MakeVolume(364544, 8192, {"-F", "12"});
    driver_ = BuildDriver(BigLayout()).bytes;
    // The driver lies under a different path in each volume, so a run that picked the wrong
    // partition would not find the name it was given.
    Put(fat16_, "NET/IPX.COM", driver_);
    Put(fat32_, "NWCLIENT/IPX.COM", driver_);
    Put(fat12_, "IPX.COM", driver_);
  }

  static std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

  Volume MakeVolume(uint64_t sector, uint64_t sectors, std::vector<std::string> options) {
    // mkfs.fat wants the start in sectors but the size in KiB, hence half the number of 512-byte
    // sectors: 65536 become 32768. There is no -C here, as the disk image is already there and
    // holds the table.
    options.insert(options.end(),
                   {"--offset", std::to_string(sector), "hd.img", std::to_string(sectors / 2)});
    MustRun(dir_.path(), "mkfs.fat", options);
    // Counted in bytes from here on: sector 2048 becomes 1048576, as mtools and Fsck need it.
    return Volume{"hd.img", sector * 512, sectors * 512};
  }

  Volume fat16_;
  Volume fat32_;
  Volume fat12_;
  std::vector<uint8_t> driver_;
};

TEST_F(PartitionedDisk, TakesTheFirstFatPartitionOrTheOneNamed) {
  // Without an option the first FAT partition is taken, which is number 1. The next two name
  // theirs, once as a separate word and once after an equals sign. Each call compares the whole
  // disk, so a save in one partition that touched another would show.
  SaveAndCheck(fat16_, "NET/IPX.COM", "NET\\IPX.COM", 2);
  SaveAndCheck(fat32_, "NWCLIENT/IPX.COM", "NWCLIENT\\", 3, {"--partition", "6"});
  SaveAndCheck(fat12_, "IPX.COM", "IPX.COM", 0, {"--partition=7"});
}

// With the partition left to it, the run says which FAT partition it changed, as soon as
// there is more than one; a partition named leaves nothing to say.
TEST_F(PartitionedDisk, SaysWhichOfSeveralFatPartitionsItChanged) {
  const BinaryRun first = Veskor({"-i", "hd.img", "NET\\IPX.COM", "2"});
  EXPECT_NE(first.screen.find("Saving IPX...Saved!"), std::string::npos) << first.screen;
  const std::string told =
      "veskor: hd.img: the driver changed is in partition 1, the first of 3 FAT partitions "
      "(--partition picks another)\n";
  ASSERT_GE(first.screen.size(), told.size());
  EXPECT_EQ(first.screen.substr(first.screen.size() - told.size()), told) << first.screen;

  const BinaryRun named = Veskor({"-i", "hd.img", "--partition", "1", "NET\\IPX.COM", "3"});
  EXPECT_NE(named.screen.find("Saving IPX...Saved!"), std::string::npos) << named.screen;
  EXPECT_EQ(named.screen.find("FAT partitions"), std::string::npos) << named.screen;
}

struct PartitionCase {
  const char* what;
  const char* partition;
  const char* says;
};

class MissingPartitionTest : public PartitionedDisk,
                             public ::testing::WithParamInterface<PartitionCase> {};

// Exit code 2 sets a refused image apart from a run that reached its screen and showed an error
// there, which ends with 0.
TEST_P(MissingPartitionTest, RefusesAPartitionThatIsNotThereOrNotFat) {
  const PartitionCase& c = GetParam();
  const std::vector<uint8_t> before = ReadBytes(Path("hd.img"));
  const BinaryRun run = Veskor({"--partition", c.partition, "-i", "hd.img", "2"});
  EXPECT_EQ(run.exitCode, 2);
  // One line and no screen.
  EXPECT_EQ(run.screen, std::string("veskor: ") + c.says);
  EXPECT_EQ(ReadBytes(Path("hd.img")), before);
}

INSTANTIATE_TEST_SUITE_P(
    Table, MissingPartitionTest,
    ::testing::Values(PartitionCase{"LinuxPartition5", "5",
                                    "hd.img: partition 5 (type 83) holds no FAT volume\n"},
                      PartitionCase{"ExtendedPartition2", "2",
                                    "hd.img: partition 2 is an extended partition, which holds "
                                    "the logical partitions (5 and up); name one of those\n"},
                      PartitionCase{"EmptySlot3", "3",
                                    "hd.img: its partition table has no partition 3\n"},
                      PartitionCase{"PastTheLastPartition8", "8",
                                    "hd.img: its partition table has no partition 8\n"}),
    NamedByWhat());

TEST_F(ToolImages, AFragmentedDriverIsFollowedAlongItsChain) {
  const Volume volume = Format("frag.img", 1440, {});
  // Fill the floppy with one-cluster files, delete every other one, then copy the driver
  // in: it can only go into the holes.
  std::vector<std::string> names;
  for (int i = 0; i < 2400; ++i) {
    const std::string name = "F" + std::to_string(i);
    // With 400 bytes, less than the smallest sector, each file takes exactly one cluster. The fill
    // byte changes from file to file.
    WriteBytes(Path(name), std::vector<uint8_t>(400, static_cast<uint8_t>(i)));
    names.push_back(name);
  }
  std::vector<std::string> copy = {"-i", "frag.img"};
  copy.insert(copy.end(), names.begin(), names.end());
  copy.push_back("::");
  // Unchecked, because mcopy is expected to fail once no more files fit.
  RunTool("mcopy", dir_.path(), copy);  // stops when the floppy is full
  std::vector<std::string> remove = {"-i", "frag.img"};
  // Takes the files with even numbers, so that each hole is one cluster wide between two files
  // that stay. Names that were never copied are in the list too, which is why the result of mdel
  // is not checked.
  for (size_t i = 0; i < names.size(); i += 2) remove.push_back("::" + names[i]);
  RunTool("mdel", dir_.path(), remove);
  const std::vector<uint8_t> driver = BuildDriver(BigLayout()).bytes;
  Put(volume, "IPX.COM", driver);

  // The driver's bytes are nowhere in the image in one piece.
  const std::vector<uint8_t> image = ReadBytes(Path("frag.img"));
  // The first 2048 bytes are four clusters, enough to be broken up if the driver really lies in
  // single holes. Without this check the test would pass just as well on a driver in one piece and
  // prove nothing about the chain.
  EXPECT_EQ(std::search(image.begin(), image.end(), driver.begin(), driver.begin() + 2048),
            image.end());
  SaveAndCheck(volume, "IPX.COM", "IPX.COM", 3);
}

struct NameCase {
  const char* what;
  // As typed on the command line, with DOS or Unix slashes, a drive, or dots.
  const char* name;
  const char* path;  // what mcopy reads back
};

class DosNameTest : public ToolImages, public ::testing::WithParamInterface<NameCase> {};

// Three copies of the same driver lie on the floppy, and only the one at c.path may get the new
// choice. The one in the root is also what the program falls back to when a name is not found, so
// a failed lookup would change that copy and leave c.path as it was.
TEST_P(DosNameTest, FindsNamesAsDosDoes) {
  const NameCase& c = GetParam();
  const Volume volume = Format("names.img", 2880, {});
  const std::vector<uint8_t> driver = BuildDriver(BigLayout()).bytes;
  Put(volume, "NET/IPX.COM", driver);
  // Both names need long entries; mtools adds the short ones, NOVELL~1 and IPXDRI~1.COM, which
  // another case uses.
  Put(volume, "Novell Client/Ipx Driver.com", driver);
  Put(volume, "IPX.COM", driver);
  const int choice = 2;
  const std::vector<uint8_t> now = Get(volume, c.path);
  const std::vector<uint8_t> expected = SavedOnHost(now, choice);
  ASSERT_NE(expected, now) << "the choice must change the driver";
  // The row shows the name as typed, in its own case and with its own slashes, and only completed:
  // "A:\" gives "A:\IPX.COM", and "NET/IPX" has no dot in its last four characters and gives
  // "NET/IPX.COM".
  std::string shown = c.name;
  if (shown.back() == '\\')
    shown += "IPX.COM";
  else if (shown.find('.', shown.size() - 4) == std::string::npos)
    shown += ".COM";
  const BinaryRun run = Veskor({"-i", "names.img", c.name, std::to_string(choice)});
  EXPECT_NE(run.screen.find("Checking: " + shown + " = Found"), std::string::npos) << run.screen;
  EXPECT_EQ(Get(volume, c.path), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DosNameTest,
    ::testing::Values(
        NameCase{"LowerCase", "net\\ipx.com", "NET/IPX.COM"},
        NameCase{"SlashAndNoExtension", "NET/IPX", "NET/IPX.COM"},
        NameCase{"FolderFromTheRoot", "\\Net\\", "NET/IPX.COM"},
        NameCase{"DriveAndPath", "C:\\NET\\IPX.COM", "NET/IPX.COM"},
        NameCase{"DotsAndMixedSlashes", "a:net/..\\NET\\.\\ipx.com", "NET/IPX.COM"},
        NameCase{"LongNames", "novell client\\IPX DRIVER.COM", "Novell Client/Ipx Driver.com"},
        NameCase{"ShortNames", "NOVELL~1\\IPXDRI~1.COM", "Novell Client/Ipx Driver.com"},
        NameCase{"RootOfADrive", "A:\\", "IPX.COM"}),
    NamedByWhat());

struct MissingCase {
  const char* what;
  const char* name;
  // The row for the name as given; the row for the second try in the root is the same in each case
  // and stands in the test.
  const char* row;
};

class MissingNameTest : public ToolImages, public ::testing::WithParamInterface<MissingCase> {};

TEST_P(MissingNameTest, MissingNamesAndReadOnlyFilesAreTheErrorsDosGives) {
  const MissingCase& c = GetParam();
  const Volume volume = Format("err.img", 1440, {});
  const std::vector<uint8_t> driver = BuildDriver(SampleLayout()).bytes;
  Put(volume, "NET/IPX.COM", driver);
  Put(volume, "RO/IPX.COM", driver);
  MustRun(dir_.path(), "mattrib", {"-i", "err.img", "+r", "::RO/IPX.COM"});
  const std::vector<uint8_t> before = ReadBytes(Path("err.img"));
  const BinaryRun run = Veskor({"-i", "err.img", c.name, "2"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.screen.find(c.row), std::string::npos) << run.screen;
  // The file named is the only one tried: no fall-back to IPX.COM in the root.
  EXPECT_EQ(run.screen.find("Checking: IPX.COM"), std::string::npos) << run.screen;
  EXPECT_NE(run.screen.find("IPX NOT reconfigured!!!"), std::string::npos);
  EXPECT_EQ(ReadBytes(Path("err.img")), before);
}

INSTANTIATE_TEST_SUITE_P(
    Table, MissingNameTest,
    ::testing::Values(MissingCase{"MissingFile", "NET\\NONE.COM",
                                  "Checking: NET\\NONE.COM = ERROR: Path not found"},
                      MissingCase{"MissingFolder", "NONE\\IPX.COM",
                                  "Checking: NONE\\IPX.COM = ERROR: Path not found"},
                      MissingCase{"FileAsAFolder", "NET\\IPX.COM\\X.COM",
                                  "Checking: NET\\IPX.COM\\X.COM = ERROR: Path not found"},
                      MissingCase{"ReadOnlyFile", "RO\\IPX.COM",
                                  "Checking: RO\\IPX.COM = ERROR: File locked or hidden"},
                      MissingCase{"FolderAsAFile", "NET.COM",
                                  "Checking: NET.COM = ERROR: Path not found"}),
    NamedByWhat());

TEST_F(ToolImages, AnImageThatCannotBeWrittenIsAWriteProtectedDisk) {
  const Volume volume = Format("ro.img", 1440, {});
  Put(volume, "IPX.COM", BuildDriver(SampleLayout()).bytes);
  ASSERT_EQ(chmod(Path("ro.img").c_str(), 0444), 0);
  const std::vector<uint8_t> before = ReadBytes(Path("ro.img"));
  const BinaryRun run = Veskor({"-i", "ro.img", "2"}, true);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.screen.find("Checking: IPX.COM = ERROR: Drive not ready, or write protected"),
            std::string::npos)
      << run.screen;
  EXPECT_EQ(ReadBytes(Path("ro.img")), before);
}

TEST_F(ToolImages, ASecondRunOnTheSameImageIsRefused) {
  const Volume volume = Format("lock.img", 1440, {});
  Put(volume, "IPX.COM", BuildDriver(SampleLayout()).bytes);
  const std::vector<uint8_t> before = ReadBytes(Path("lock.img"));
  // Held as a first run holds it.
  const int fd = open(Path("lock.img").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  const BinaryRun run = Veskor({"-i", "lock.img", "2"});
  // Closing gives up the lock, so it must wait until the run is over.
  close(fd);
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.screen, "veskor: lock.img: in use by another VESKOR run\n");
  EXPECT_EQ(ReadBytes(Path("lock.img")), before);
}

TEST_F(ToolImages, AFixedVhdIsTheRawDiskWithAFooter) {
  Volume raw = Format("raw.img", 1440, {});
  Put(raw, "NET/IPX.COM", BuildDriver(BigLayout()).bytes);
  // force_size keeps the exact size; without it qemu-img may round the disk up to a geometry of
  // cylinders, heads and sectors, and the length checked next would not hold.
  MustRun(dir_.path(), "qemu-img",
          {"convert", "-f", "raw", "-O", "vpc", "-o", "subformat=fixed,force_size=on", "raw.img",
           "disk.vhd"});
  // 1474560 bytes of disk and one sector of footer, 1475072 in all.
  ASSERT_EQ(ReadBytes(Path("disk.vhd")).size(), 1440 * KiB + 512);
  // mtools and fsck.fat read the volume at the image's start and stop at its end.
  SaveAndCheck(Volume{"disk.vhd", 0, 1440 * KiB}, "NET/IPX.COM", "NET\\", 2);
}

struct ContainerCase {
  const char* what;
  const char* image;
  // The first element is the tool to run, the others are its arguments, so the list must not be
  // empty.
  std::vector<std::string> make;  // qemu-img or mkfs arguments
  // Only the beginning of the message is compared, so a row may stop after the part that names the
  // format.
  const char* says;               // after "veskor: IMAGE: "
};

class OtherContainerTest : public ToolImages,
                           public ::testing::WithParamInterface<ContainerCase> {};

TEST_P(OtherContainerTest, OtherContainersAndFileSystemsAreNamedBeforeAnyScreen) {
  const ContainerCase& c = GetParam();
  std::vector<std::string> args(c.make.begin() + 1, c.make.end());
  MustRun(dir_.path(), c.make[0], args);
  const BinaryRun run = Veskor({"-i", c.image, "NET\\", "2"});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.screen.rfind(std::string("veskor: ") + c.image + ": " + c.says, 0), 0u)
      << run.screen;
  // One line break in the entire output: the message is there and no screen was drawn around it.
  EXPECT_EQ(std::count(run.screen.begin(), run.screen.end(), '\n'), 1) << run.screen;
}

INSTANTIATE_TEST_SUITE_P(
    Table, OtherContainerTest,
    ::testing::Values(
        // Containers are opened in place: what is wrong is then the guest's disk.
        ContainerCase{"EmptyQcow2",
                      "x.qcow2",
                      {"qemu-img", "create", "-q", "-f", "qcow2", "x.qcow2", "10M"},
                      "holds neither a FAT volume nor an MBR partition table"},
        ContainerCase{"EmptyQcow2WithASpaceInItsName",
                      "old disk.qcow2",
                      {"qemu-img", "create", "-q", "-f", "qcow2", "old disk.qcow2", "10M"},
                      "holds neither a FAT volume nor an MBR partition table"},
        ContainerCase{"EmptyQcow2WithAQuoteInItsName",
                      "bob's disk.qcow2",
                      {"qemu-img", "create", "-q", "-f", "qcow2", "bob's disk.qcow2", "10M"},
                      "holds neither a FAT volume nor an MBR partition table"},
        ContainerCase{"EmptyQcow2NamedLikeAnOption",
                      "--help.qcow2",
                      {"qemu-img", "create", "-q", "-f", "qcow2", "./--help.qcow2", "10M"},
                      "holds neither a FAT volume nor an MBR partition table"},
        ContainerCase{"EmptyVdi",
                      "x.vdi",
                      {"qemu-img", "create", "-q", "-f", "vdi", "x.vdi", "10M"},
                      "holds neither a FAT volume nor an MBR partition table"},
        ContainerCase{"EmptyVmdk",
                      "x.vmdk",
                      {"qemu-img", "create", "-q", "-f", "vmdk", "x.vmdk", "10M"},
                      "holds neither a FAT volume nor an MBR partition table"},
        ContainerCase{"EmptyDynamicVhd",
                      "x.vhd",
                      {"qemu-img", "create", "-q", "-f", "vpc", "x.vhd", "10M"},
                      "holds neither a FAT volume nor an MBR partition table"},
        ContainerCase{"EmptyVhdx",
                      "x.vhdx",
                      {"qemu-img", "create", "-q", "-f", "vhdx", "x.vhdx", "10M"},
                      "holds neither a FAT volume nor an MBR partition table"},
        ContainerCase{"Ext2",
                      "x.ext",
                      {"mkfs.ext2", "-q", "-F", "x.ext", "2048"},
                      "holds a volume of ext2/3/4, not a FAT volume or an MBR partition table"},
        ContainerCase{"Gpt",
                      "x.gpt",
                      {"sh", "-c", "truncate -s 4M x.gpt && echo 'label: gpt' | sfdisk -q x.gpt"},
                      "holds a GPT partition table; VESKOR reads MBR partition tables only"},
        ContainerCase{"Zeros",
                      "x.zero",
                      {"truncate", "-s", "1M", "x.zero"},
                      "holds neither a FAT volume nor an MBR partition table"},
        ContainerCase{"ShorterThanASector",
                      "x.tiny",
                      {"truncate", "-s", "100", "x.tiny"},
                      "too short for a disk image (less than one 512-byte sector)"},
        ContainerCase{
            "TruncatedFat",
            "x.trunc",
            {"sh", "-c", "mkfs.fat -C x.trunc 1440 >/dev/null && truncate -s 700K x.trunc"},
            "the FAT volume reaches past the end of the image (truncated?)"}),
    NamedByWhat());

// Damage met inside the volume ends the run as the program ends it, and after the screen
// one line tells what it was.
TEST_F(ToolImages, DamageInsideTheVolumeIsToldAfterTheRun) {
  veskor::tools::FatImageLayout layout;
  veskor::tools::BuiltFatImage image =
      veskor::tools::BuildFatImage(layout, {{"NET/IPX.COM", BuildDriver(BigLayout()).bytes}});
  const std::vector<uint32_t> chain = image.Find("NET/IPX.COM").clusters;
  image.SetFatEntry(chain[40], chain[7]);
  WriteBytes(Path("loop.img"), image.bytes);
  const BinaryRun run = Veskor({"-i", "loop.img", "NET\\", "2"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.screen.find("ERROR: Drive not ready, or write protected"), std::string::npos);
  const std::string last = "veskor: loop.img: the FAT chain of IPX.COM loops (cluster " +
                           std::to_string(chain[7]) + ")\n";
  ASSERT_GE(run.screen.size(), last.size());
  EXPECT_EQ(run.screen.substr(run.screen.size() - last.size()), last) << run.screen;
  EXPECT_EQ(ReadBytes(Path("loop.img")), image.bytes);

  // A name from the image reaches the terminal with its control characters masked.
  veskor::tools::BuiltFatImage hostile =
      veskor::tools::BuildFatImage(layout, {{"A\x1b"
                                             "B.COM",
                                             BuildDriver(BigLayout()).bytes}});
  const std::vector<uint32_t> its = hostile
                                        .Find(
                                            "A\x1b"
                                            "B.COM")
                                        .clusters;
  hostile.SetFatEntry(its[3], its[1]);
  WriteBytes(Path("esc.img"), hostile.bytes);
  const BinaryRun masked = Veskor({"-i", "esc.img",
                                   "A\x1b"
                                   "B.COM",
                                   "2"});
  EXPECT_NE(masked.screen.find("veskor: esc.img: the FAT chain of A?B.COM loops"),
            std::string::npos)
      << masked.screen;
}

struct UsageCase {
  const char* what;
  std::vector<std::string> args;
  const char* says;
};

class ImageUsageTest : public ToolImages, public ::testing::WithParamInterface<UsageCase> {};

// Each test starts with an empty scratch folder. The images a.img and b.img of the table do not
// exist, so the messages about the options also show that the options are checked before an image
// is opened.
TEST_P(ImageUsageTest, UsageErrorsOfTheImageOptions) {
  const UsageCase& c = GetParam();
  const BinaryRun run = Veskor(c.args);
  EXPECT_EQ(run.exitCode, 2);
  // If the output had no line break, find would return npos, adding 1 would give 0, and the empty
  // text would not match.
  EXPECT_EQ(run.screen.substr(0, run.screen.find('\n') + 1), c.says);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ImageUsageTest,
    ::testing::Values(
        UsageCase{"ShortOptionWithoutAName", {"-i"}, "veskor: -i needs the name of a disk image\n"},
        UsageCase{"LongOptionWithoutAName",
                  {"NET\\", "--image"},
                  "veskor: --image needs the name of a disk image\n"},
        UsageCase{"LongOptionWithAnEmptyName",
                  {"--image="},
                  "veskor: --image needs the name of a disk image\n"},
        UsageCase{"TwoImages",
                  {"-i", "a.img", "--image", "b.img"},
                  "veskor: only one disk image at a time\n"},
        UsageCase{"PartitionWithoutAnImage",
                  {"--partition", "2", "IPX.COM"},
                  "veskor: --partition needs --image\n"},
        UsageCase{"PartitionZero",
                  {"-i", "a.img", "--partition", "0"},
                  "veskor: --partition takes one partition number from 1 to 255, not '0'\n"},
        UsageCase{"PartitionNotANumber",
                  {"-i", "a.img", "--partition=x"},
                  "veskor: --partition takes one partition number from 1 to 255, not 'x'\n"},
        UsageCase{
            "MissingImage", {"-i", "none.img"}, "veskor: none.img: No such file or directory\n"},
        UsageCase{
            "DeviceAsImage", {"-i", "/dev/null"}, "veskor: /dev/null: not a disk image file\n"},
        UsageCase{"FolderAsImage", {"-i", "."}, "veskor: .: Is a directory\n"}),
    NamedByWhat());

// Logical partitions inside an extended partition of each type that marks one: 05h (CHS),
// 0Fh (LBA, as later DOS and Windows make it) and 85h (Linux), and a link between extended
// boot records of type 0Fh. The FAT volume is the second logical partition, after a Linux
// one, so that the run has to follow the link to reach it.
struct ExtendedCase {
  const char* what;
  const char* type;  // as sfdisk takes it
  uint8_t link;      // the type of the link to the second record; 0: as sfdisk writes it (05h)
};

class ExtendedPartitionTest : public ToolImages,
                              public ::testing::WithParamInterface<ExtendedCase> {};

TEST_P(ExtendedPartitionTest, LogicalPartitionsAreFoundInEveryKindOfExtendedPartition) {
  const ExtendedCase& c = GetParam();
  MakeEmpty("hd.img", 16 * MiB);
  WriteBytes(Path("table.sfdisk"), {});
  const std::string table = std::string("label: dos\n") +
                            "start=2048, size=8192, type=83\n"  // 1: not FAT
                            "start=10240, type=" +
                            c.type +
                            "\n"                                 // 2: extended
                            "start=12288, size=8192, type=83\n"  // 5: not FAT
                            "start=22528, size=8192, type=1\n";  // 6: FAT12
  WriteBytes(Path("table.sfdisk"), std::vector<uint8_t>(table.begin(), table.end()));
  MustRun(dir_.path(), "sh", {"-c", "sfdisk -q hd.img < table.sfdisk"});
  if (c.link != 0) {
    std::vector<uint8_t> disk = ReadBytes(Path("hd.img"));
    namespace field = veskor::fat_layout;
    uint8_t& link = disk[10240 * 512 + field::PartitionTable + field::PartitionEntryBytes +
                         field::PartitionType];
    ASSERT_EQ(link, 0x05);
    link = c.link;
    WriteBytes(Path("hd.img"), disk);
  }
  MustRun(dir_.path(), "mkfs.fat", {"-F", "12", "--offset", "22528", "hd.img", "4096"});
  const Volume volume{"hd.img", 22528 * 512, 8192 * 512};
  Put(volume, "NET/IPX.COM", BuildDriver(BigLayout()).bytes);
  SaveAndCheck(volume, "NET/IPX.COM", "NET\\", 2);
  SaveAndCheck(volume, "NET/IPX.COM", "NET\\", 3, {"--partition", "6"});
}

INSTANTIATE_TEST_SUITE_P(Table, ExtendedPartitionTest,
                         ::testing::Values(ExtendedCase{"Type05", "5", 0},
                                           ExtendedCase{"Type0F", "f", 0},
                                           ExtendedCase{"Type85", "85", 0},
                                           ExtendedCase{"Type0FLinkedBy0F", "f", 0x0f}),
                         NamedByWhat());

// FAT32 keeps the high word of a first cluster in bytes 20-21 of the entry: a folder and a
// driver behind 33 MiB of other data lie past cluster 65,535.
TEST_F(ToolImages, AFat32DriverPastCluster65535IsFoundByItsEntrysHighWord) {
  const Volume volume = Format("big.img", 48 * KiB, {"-F", "32", "-s", "1"});
  Put(volume, "FILL.DAT", std::vector<uint8_t>(33 * MiB, 'f'));
  Put(volume, "NET/IPX.COM", BuildDriver(BigLayout()).bytes);
  ASSERT_GT(Clusters(volume, "NET").at(0), 65535u);
  ASSERT_GT(Clusters(volume, "NET/IPX.COM").at(0), 65535u);
  SaveAndCheck(volume, "NET/IPX.COM", "NET\\", 2);
}

// --find in an image names every folder it could not search through, and still lists the
// drivers of every other folder (and those it read in the damaged one before the damage).
// The root and NET hold more entries than one cluster, so that their chains have a link to
// break. A folder entry that leads to the root or to a folder met before is damaged too:
// the folder it stands for cannot be found.
enum class FolderFault {
  StartsOutside,    // the entry names a cluster outside the volume
  FirstLinkLeaves,  // the chain's first link does
  StartsAtCluster0,
  StartsAtTheRootsCluster,
  StartsAtNetsCluster,
};

struct FolderDamageCase {
  const char* what;
  int type;
  const char* folder;  // "" for the root
  FolderFault fault;
  std::vector<std::string> found;
  const char* says;  // the error line after "veskor: d.img: ", "#" for the cluster concerned
};

class FindDamagedFolderTest : public ToolImages,
                              public ::testing::WithParamInterface<FolderDamageCase> {};

TEST_P(FindDamagedFolderTest, FindNamesEachFolderItCouldNotSearch) {
  const FolderDamageCase& c = GetParam();
  const Volume volume =
      c.type == 32 ? Format("d.img", 40 * KiB, {"-F", "32", "-s", "1"}) : Format("d.img", 1440, {});
  const std::vector<uint8_t> driver = BuildDriver(SampleLayout()).bytes;
  Put(volume, "IPX.COM", driver);
  Put(volume, "NET/IPX.COM", driver);
  Put(volume, "OTHER/IPX.COM", driver);
  std::vector<std::string> fill = {"-i", "d.img"};
  for (int i = 10; i < 30; ++i) {
    WriteBytes(Path("F" + std::to_string(i) + ".DAT"), {'x'});
    fill.push_back("F" + std::to_string(i) + ".DAT");
  }
  for (const char* into : {"::", "::NET"}) {
    fill.push_back(into);
    MustRun(dir_.path(), "mcopy", fill);
    fill.pop_back();
  }

  veskor::tools::BuiltFatImage image = Measured(ReadBytes(Path("d.img")));
  const uint32_t outside = image.clusterCount + 100;
  const std::string folder = c.folder;
  uint32_t concerned = outside;
  if (c.fault == FolderFault::FirstLinkLeaves) {
    const uint32_t first = folder.empty() ? image.rootCluster : Clusters(volume, folder).at(0);
    image.SetFatEntry(first, outside);
  } else {
    concerned = c.fault == FolderFault::StartsOutside             ? outside
                : c.fault == FolderFault::StartsAtCluster0        ? 0
                : c.fault == FolderFault::StartsAtTheRootsCluster ? image.rootCluster
                                                                  : Clusters(volume, "NET").at(0);
    const uint64_t entry = EntryOffset(image, (folder + "           ").substr(0, 11));
    image.Put16(entry + veskor::fat_layout::EntryClusterHigh, concerned >> 16);
    image.Put16(entry + veskor::fat_layout::EntryClusterLow, concerned & 0xffff);
  }
  WriteBytes(Path("d.img"), image.bytes);

  const BinaryRun run = Veskor({"-i", "d.img", "--find"});
  EXPECT_EQ(run.exitCode, 0);
  std::vector<std::string> listed;
  // Each record's path, after its partition ("bare" on these volumes).
  for (size_t at = 0; at < run.output.size(); at = run.output.find('\n', at) + 1) {
    const size_t path = run.output.find('\t', at) + 1;
    listed.push_back(run.output.substr(path, run.output.find('\t', path) - path));
  }
  EXPECT_EQ(listed, c.found) << run.output;
  std::string says = c.says;
  says.replace(says.find('#'), 1, std::to_string(concerned));
  EXPECT_EQ(run.screen, "veskor: d.img: " + says + "\n");
  EXPECT_EQ(ReadBytes(Path("d.img")), image.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FindDamagedFolderTest,
    ::testing::Values(
        FolderDamageCase{"Fat12FolderStartsOutsideTheVolume",
                         12,
                         "NET",
                         FolderFault::StartsOutside,
                         {"IPX.COM", "OTHER\\IPX.COM"},
                         "NET cannot be read: the FAT chain of the folder NET starts outside the "
                         "volume (cluster #)"},
        FolderDamageCase{"Fat12FolderChainLeavesTheVolume",
                         12,
                         "NET",
                         FolderFault::FirstLinkLeaves,
                         {"IPX.COM", "NET\\IPX.COM", "OTHER\\IPX.COM"},
                         "NET cannot be read: the FAT chain of the folder NET leaves the volume "
                         "(cluster #)"},
        FolderDamageCase{"Fat12FolderStartsAtCluster0",
                         12,
                         "NET",
                         FolderFault::StartsAtCluster0,
                         {"IPX.COM", "OTHER\\IPX.COM"},
                         "NET cannot be read: the FAT chain of the folder NET starts outside the "
                         "volume (cluster #)"},
        FolderDamageCase{"Fat12FolderStartsAtAnotherFolder",
                         12,
                         "OTHER",
                         FolderFault::StartsAtNetsCluster,
                         {"IPX.COM", "NET\\IPX.COM"},
                         "OTHER cannot be read: cluster # of the folder OTHER is also used by the "
                         "folder NET (cross-linked)"},
        FolderDamageCase{"Fat32FolderStartsOutsideTheVolume",
                         32,
                         "NET",
                         FolderFault::StartsOutside,
                         {"IPX.COM", "OTHER\\IPX.COM"},
                         "NET cannot be read: the FAT chain of the folder NET starts outside the "
                         "volume (cluster #)"},
        FolderDamageCase{"Fat32RootChainLeavesTheVolume",
                         32,
                         "",
                         FolderFault::FirstLinkLeaves,
                         {"IPX.COM", "NET\\IPX.COM", "OTHER\\IPX.COM"},
                         "the root folder cannot be read: the FAT chain of the root folder leaves "
                         "the volume (cluster #)"},
        FolderDamageCase{"Fat32FolderStartsAtCluster0",
                         32,
                         "NET",
                         FolderFault::StartsAtCluster0,
                         {"IPX.COM", "OTHER\\IPX.COM"},
                         "NET cannot be read: the FAT chain of the folder NET starts outside the "
                         "volume (cluster #)"},
        FolderDamageCase{"Fat32FolderStartsAtTheRootsCluster",
                         32,
                         "NET",
                         FolderFault::StartsAtTheRootsCluster,
                         {"IPX.COM", "OTHER\\IPX.COM"},
                         "NET cannot be read: cluster # of the folder NET is also used by the "
                         "root folder (cross-linked)"}),
    NamedByWhat());

// The qemu-img hint works when pasted into a shell, whatever the image's name holds: it
// makes the raw copy under the name it gives. Each name holds one character that a shell
// takes for more than itself.
struct HintCase {
  const char* what;
  const char* image;
  const char* raw;  // the copy the hint makes
};

class ConvertHintTest : public ToolImages, public ::testing::WithParamInterface<HintCase> {};

TEST_P(ConvertHintTest, TheQemuImgHintRunsInAShellAsPrinted) {
  const HintCase& c = GetParam();
  MustRun(dir_.path(), "qemu-img",
          {"create", "-q", "-f", "qcow2", std::string("./") + c.image, "1M"});
  // The host opens a qcow2 in place; the page, which cannot, gives this line.
  veskor::DiskSearch search;
  search.finding = veskor::DiskFinding::Container;
  search.container = &veskor::container_format::Qcow2;
  search.name = search.container->name;
  veskor::DiskMessage line;
  veskor::DescribeDiskSearch(search, c.image, line);
  char text[veskor::DiskMessage::Capacity + 1];
  line.CopyZ(text);
  const std::string screen = text;
  const std::string lead = "make a raw copy with: ";
  const size_t at = screen.find(lead);
  ASSERT_NE(at, std::string::npos) << screen;
  const std::string back = ", reconfigure the copy, and turn it back into the image with: ";
  const size_t then = screen.rfind(back);
  ASSERT_NE(then, std::string::npos) << screen;
  const std::string command = screen.substr(at + lead.size(), then - at - lead.size());
  MustRun(dir_.path(), "sh", {"-c", command});
  EXPECT_EQ(ReadBytes(Path(c.raw)).size(), 1 * MiB) << command;
  // And back, over the image, in its own format.
  unlink(Path(c.image).c_str());
  const std::string again = screen.substr(then + back.size());
  MustRun(dir_.path(), "sh", {"-c", again});
  EXPECT_NE(MustRun(dir_.path(), "qemu-img", {"info", "-f", "qcow2", std::string("./") + c.image})
                .find("virtual size: 1 MiB"),
            std::string::npos)
      << again;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ConvertHintTest,
    ::testing::Values(
        HintCase{"AQuote", "bob's disk.qcow2", "bob's disk.img"},
        HintCase{"OnlyQuotes", "''.qcow2", "''.img"}, HintCase{"QuotesAtTheEnds", "'x'", "'x'.img"},
        HintCase{"AQcow2NamedImg", "it's.img", "it's.raw.img"},
        HintCase{"ASpace", "old disk.qcow2", "old disk.img"},
        HintCase{"ADollar", "$HOME.qcow2", "$HOME.img"},
        HintCase{"Backquotes", "`true`x.qcow2", "`true`x.img"},
        HintCase{"ASemicolon", "a;b.qcow2", "a;b.img"},
        HintCase{"ABackslash", "a\\b.qcow2", "a\\b.img"}, HintCase{"AHash", "#x.qcow2", "#x.img"},
        HintCase{"ADoubleQuote", "a\"b.qcow2", "a\"b.img"},
        HintCase{"APipe", "a|b.qcow2", "a|b.img"}, HintCase{"AnAmpersand", "a&b.qcow2", "a&b.img"},
        HintCase{"ARedirection", "a>b.qcow2", "a>b.img"},
        HintCase{"Parentheses", "a(b).qcow2", "a(b).img"},
        // Not taken for an option of qemu-img.
        HintCase{"ALeadingDash", "-n.qcow2", "-n.img"},
        HintCase{"ALeadingDashAndAQuote", "-it's.qcow2", "-it's.img"},
        // Not taken for a protocol (nbd:) by qemu-img.
        HintCase{"AColonBeforeAnySlash", "nbd:x.qcow2", "nbd:x.img"}),
    NamedByWhat());

// A disk image given as the driver: the line that tells to use -i names the image as a
// shell takes it, so that the command it gives runs as printed (here with --find in place
// of the driver's name and choice) whatever the image's name holds.
struct ImageNameCase {
  const char* what;
  const char* image;
};

class UseImageHintTest : public ToolImages, public ::testing::WithParamInterface<ImageNameCase> {};

TEST_P(UseImageHintTest, TheHintToUseImageRunsInAShellAsPrinted) {
  const ImageNameCase& c = GetParam();
  // Made under a plain name: the mtools expand a "$" in an image's name themselves.
  const Volume volume = Format("plain.img", 1440, {});
  Put(volume, "IPX.COM", BuildDriver(SampleLayout()).bytes);
  ASSERT_EQ(rename(Path("plain.img").c_str(), Path(c.image).c_str()), 0);
  const BinaryRun run = Veskor({c.image, "3"});
  EXPECT_EQ(run.exitCode, 2);
  const std::string lead = "to reconfigure a driver inside it, use: ";
  const std::string tail = " [path][filename[.COM]] [choice]\n";
  const size_t at = run.screen.find(lead);
  ASSERT_NE(at, std::string::npos) << run.screen;
  ASSERT_GE(run.screen.size(), at + lead.size() + tail.size());
  ASSERT_EQ(run.screen.substr(run.screen.size() - tail.size()), tail) << run.screen;
  std::string command = run.screen.substr(at + lead.size());
  command.resize(command.size() - tail.size());
  ASSERT_EQ(command.rfind("veskor -i ", 0), 0u) << command;
  command.replace(0, 6, VESKOR);
  const BinaryRun found = RunTool("sh", dir_.path(), {"-c", command + " --find"});
  EXPECT_EQ(found.exitCode, 0) << command << "\n" << found.screen;
  EXPECT_NE(found.output.find("\tIPX.COM\t"), std::string::npos) << found.output;
}

INSTANTIATE_TEST_SUITE_P(
    Table, UseImageHintTest,
    ::testing::Values(ImageNameCase{"Plain", "disk.img"}, ImageNameCase{"AQuote", "bob's disk.img"},
                      ImageNameCase{"OnlyAQuote", "'.img"}, ImageNameCase{"ADollar", "$HOME.img"},
                      ImageNameCase{"Backquotes", "`true`x.img"},
                      ImageNameCase{"ASemicolon", "a;b.img"},
                      ImageNameCase{"ABackslash", "a\\b.img"}, ImageNameCase{"AHash", "#x.img"},
                      ImageNameCase{"ADoubleQuote", "a\"b.img"}, ImageNameCase{"APipe", "a|b.img"}),
    NamedByWhat());

}  // namespace

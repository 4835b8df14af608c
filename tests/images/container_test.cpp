// Container images as qemu-img makes them (qcow2, VDI, VMDK, dynamic VHD, VHDX), changed
// in place through qemu-nbd: after a save the guest's disk, as `qemu-img convert -O raw`
// gives it, differs from before in the one byte of the choice, `qemu-img check` finds the
// image clean, and the image keeps its file and its identity. A backing file stays as it
// was, a format QEMU can only read is refused, and a server that dies at any request of
// the run leaves the old driver or the new one.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/program.hpp"
#include "driver/driver_file.hpp"
#include "driver_builder.hpp"
#include "fat_files.hpp"
#include "fat_volume.hpp"
#include "image/host_image.hpp"
#include "posix_disk.hpp"
#include "support/files.hpp"
#include "support/host_run.hpp"
#include "support/memory_platform.hpp"
#include "support/table_test.hpp"

namespace {

using veskor::testing::BinaryRun;
using veskor::testing::NamedByWhat;
using veskor::testing::ReadBytes;
using veskor::testing::RunTool;
using veskor::testing::ScratchFolder;
using veskor::testing::WriteBytes;
using veskor::tools::BuildDriver;
using veskor::tools::DriverLayout;
using veskor::tools::SampleLayout;

class Containers : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return dir_ / name; }

  std::string Run(const std::string& tool, const std::vector<std::string>& args) {
    const BinaryRun run = RunTool(tool, dir_.path(), args);
    EXPECT_EQ(run.exitCode, 0) << tool << ": " << run.screen << run.output;
    return run.output;
  }

  // A floppy that mkfs.fat made, with a driver of many clusters in NET.
  void MakeFloppy(const std::string& name) {
    Run("mkfs.fat", {"-C", name, "1440"});
    DriverLayout layout = SampleLayout();
    layout.leading = 20000;
    layout.padTo = 36000;
    WriteBytes(Path("IPX.COM"), BuildDriver(layout).bytes);
    Run("mmd", {"-i", name, "::NET"});
    Run("mcopy", {"-i", name, "IPX.COM", "::NET/IPX.COM"});
  }

  // The same floppy inside a qcow2 image, raw.img left beside it.
  void MakeQcow2(const std::string& name) {
    MakeFloppy("raw.img");
    Run("qemu-img", {"convert", "-f", "raw", "-O", "qcow2", "raw.img", name});
  }

  // The image opened and its volume found as the host program does, served by qemu-nbd.
  struct Opened {
    std::unique_ptr<veskor::PosixDisk> disk = std::make_unique<veskor::PosixDisk>();
    std::unique_ptr<veskor::FatVolume> volume = std::make_unique<veskor::FatVolume>();
  };
  bool Open(const std::string& name, Opened& opened) {
    return veskor::OpenImageVolume(*opened.disk, Path(name).c_str(), 0, false, *opened.volume,
                                   stderr);
  }

  // The guest's disk inside the image, as qemu-img reads it.
  std::vector<uint8_t> Guest(const std::string& image) {
    unlink(Path("guest.raw").c_str());
    // "./": a name like "nbd:x" stays a file's.
    Run("qemu-img", {"convert", "-U", "-O", "raw", "./" + image, "guest.raw"});
    return ReadBytes(Path("guest.raw"));
  }

  BinaryRun Veskor(const std::vector<std::string>& args) {
    return veskor::testing::RunVeskor(dir_.path(), args);
  }

  std::set<std::string> Files() const {
    std::set<std::string> names;
    DIR* folder = opendir(dir_.path().c_str());
    while (const dirent* entry = readdir(folder)) names.insert(entry->d_name);
    closedir(folder);
    return names;
  }

  ScratchFolder dir_;
};

size_t Differences(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  size_t count = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
  for (size_t k = 0; k < std::min(a.size(), b.size()); ++k) count += a[k] != b[k] ? 1 : 0;
  return count;
}

// Where a format keeps the image's identity: the offset of its bytes from the file's start,
// or (negative) from its end.
struct Identity {
  long offset = 0;
  size_t length = 0;
};

struct FormatCase {
  const char* what;
  const char* image;
  std::vector<std::string> convert;  // qemu-img convert's options for the format
  bool checkable;                    // qemu-img check knows the format
  Identity identity;
};

std::vector<uint8_t> IdentityOf(const std::vector<uint8_t>& file, Identity identity) {
  if (identity.length == 0) return {};
  const long start =
      identity.offset >= 0 ? identity.offset : static_cast<long>(file.size()) + identity.offset;
  return {file.begin() + start, file.begin() + start + static_cast<long>(identity.length)};
}

class ContainerFormatTest : public Containers, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(ContainerFormatTest, SavesOneGuestByteInPlace) {
  const FormatCase& c = GetParam();
  MakeFloppy("raw.img");
  std::vector<std::string> convert = {"convert", "-f", "raw"};
  convert.insert(convert.end(), c.convert.begin(), c.convert.end());
  convert.insert(convert.end(), {"raw.img", c.image});
  Run("qemu-img", convert);
  if (std::string(c.what) == "CompressedQcow2") {
    // Every cluster of the driver is compressed: the save must write one anew.
    ASSERT_EQ(Run("qemu-img", {"check", c.image}).find(" 0.00% compressed"), std::string::npos);
  }
  const std::vector<uint8_t> guestBefore = Guest(c.image);
  const std::vector<uint8_t> fileBefore = ReadBytes(Path(c.image));
  struct stat before;
  ASSERT_EQ(stat(Path(c.image).c_str(), &before), 0);
  unlink(Path("guest.raw").c_str());
  const std::set<std::string> filesBefore = Files();

  const BinaryRun find = Veskor({"-i", c.image, "--find"});
  EXPECT_EQ(find.exitCode, 0) << find.screen;
  EXPECT_NE(find.output.find("\tNET\\IPX.COM\t"), std::string::npos) << find.output;

  const BinaryRun run = Veskor({"-i", c.image, "NET\\", "3"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_NE(run.screen.find("Saving IPX...Saved!"), std::string::npos) << run.screen;

  const std::vector<uint8_t> guestAfter = Guest(c.image);
  EXPECT_EQ(guestAfter.size(), guestBefore.size());
  EXPECT_EQ(Differences(guestBefore, guestAfter), 1u);
  unlink(Path("guest.raw").c_str());
  EXPECT_EQ(Files(), filesBefore) << "a file was made or left beside the image";
  struct stat after;
  ASSERT_EQ(stat(Path(c.image).c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "the image was replaced, not changed in place";
  EXPECT_EQ(IdentityOf(ReadBytes(Path(c.image)), c.identity), IdentityOf(fileBefore, c.identity));
  if (c.checkable) {
    const BinaryRun check = RunTool("qemu-img", dir_.path(), {"check", c.image});
    EXPECT_EQ(check.exitCode, 0) << check.output;
    EXPECT_NE(check.output.find("No errors were found"), std::string::npos) << check.output;
  }
  // And the guest reads back the byte the host run wrote.
  const BinaryRun again = Veskor({"-i", c.image, "--find"});
  EXPECT_NE(again.output.find("\tNET\\IPX.COM\t3\t"), std::string::npos) << again.output;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ContainerFormatTest,
    ::testing::Values(FormatCase{"Qcow2", "disk.qcow2", {"-O", "qcow2"}, true, {}},
                      FormatCase{"CompressedQcow2", "disk.qcow2", {"-O", "qcow2", "-c"}, true, {}},
                      // The image's UUID, in the header at 188h.
                      FormatCase{"Vdi", "disk.vdi", {"-O", "vdi"}, true, {0x188, 16}},
                      FormatCase{"VmdkMonolithicSparse",
                                 "disk.vmdk",
                                 {"-O", "vmdk", "-o", "subformat=monolithicSparse"},
                                 true,
                                 {}},
                      // The unique id, at 44h in the footer that ends the file.
                      FormatCase{"DynamicVhd",
                                 "disk.vhd",
                                 {"-O", "vpc", "-o", "subformat=dynamic"},
                                 false,
                                 {-512 + 0x44, 16}},
                      FormatCase{"Vhdx", "disk.vhdx", {"-O", "vhdx"}, true, {}}),
    NamedByWhat());

// Images that name other files as QEMU's own tools make them: each in `script`, run in
// the test's folder after raw.img (the floppy) is made; `image` the one a run is given.
struct ChainCase {
  const char* what;
  const char* script;
  const char* image;
  std::vector<std::string> unchanged;  // the files a save must leave as they were
};

// Cuts a VMDK descriptor to its text, shorter than a sector, as a hand-written one is: it is
// still an image, not a file too short to be one.
#define TRIM_DESCRIPTOR(file) " && tr -d '\\000' < " file " > trimmed && mv trimmed " file

class BackingChainTest : public Containers, public ::testing::WithParamInterface<ChainCase> {};

TEST_P(BackingChainTest, TheChangeGoesIntoTheImageAndWhatItNamesStaysAsItWas) {
  const ChainCase& c = GetParam();
  MakeFloppy("raw.img");
  Run("sh", {"-c", c.script});
  std::vector<std::vector<uint8_t>> before;
  for (const std::string& name : c.unchanged) before.push_back(ReadBytes(Path(name)));
  const std::vector<uint8_t> guestBefore = Guest(c.image);

  const BinaryRun run = Veskor({"-i", c.image, "NET\\", "2"});
  EXPECT_NE(run.screen.find("Saving IPX...Saved!"), std::string::npos) << run.screen;
  for (size_t k = 0; k < c.unchanged.size(); ++k) {
    EXPECT_EQ(ReadBytes(Path(c.unchanged[k])), before[k]) << c.unchanged[k] << " was written";
  }
  EXPECT_EQ(Differences(Guest(c.image), guestBefore), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, BackingChainTest,
    ::testing::Values(
        ChainCase{"Qcow2OverQcow2",
                  "qemu-img convert -f raw -O qcow2 raw.img base.qcow2 && "
                  "qemu-img create -q -f qcow2 -b base.qcow2 -F qcow2 top.qcow2",
                  "top.qcow2",
                  {"base.qcow2"}},
        // Each backing file named relative to the folder of the image that names it, and
        // the run started from another folder.
        ChainCase{"ThreeDeepInAFolder",
                  "mkdir sub && qemu-img convert -f raw -O qcow2 raw.img sub/base.qcow2 && "
                  "qemu-img create -q -f qcow2 -b base.qcow2 -F qcow2 sub/mid.qcow2 && "
                  "qemu-img create -q -f qcow2 -b mid.qcow2 -F qcow2 sub/top.qcow2",
                  "sub/top.qcow2",
                  {"sub/base.qcow2", "sub/mid.qcow2"}},
        ChainCase{"Qcow2OverRaw",
                  "cp raw.img base.img && qemu-img create -q -f qcow2 -b base.img -F raw top.qcow2",
                  "top.qcow2",
                  {"base.img"}},
        // The guest's sectors in a raw file beside the image, named in its header.
        ChainCase{"Qcow2WithAnExternalDataFile",
                  "qemu-img convert -f raw -O qcow2 -o data_file=data.raw raw.img top.qcow2",
                  "top.qcow2",
                  {}},
        ChainCase{"VmdkOverVmdk",
                  "qemu-img convert -f raw -O vmdk raw.img base.vmdk && "
                  "qemu-img create -q -f vmdk -b base.vmdk -F vmdk top.vmdk",
                  "top.vmdk",
                  {"base.vmdk"}},
        // The descriptor names its one extent, a plain file beside it, which holds the disk.
        ChainCase{"VmdkFlatExtent",
                  "qemu-img convert -f raw -O vmdk -o subformat=monolithicFlat raw.img "
                  "disk.vmdk" TRIM_DESCRIPTOR("disk.vmdk"),
                  "disk.vmdk",
                  {}},
        // Names QEMU would read as a protocol and a qemu-nbd option, were they not the
        // "file" driver's file names.
        ChainCase{"NamesLikeAProtocolAndAnOption",
                  "qemu-img convert -f raw -O qcow2 raw.img ./-base,1.qcow2 && "
                  "qemu-img create -q -f qcow2 -b ./-base,1.qcow2 -F qcow2 ./nbd:top,1.qcow2",
                  "nbd:top,1.qcow2",
                  {"-base,1.qcow2"}}),
    NamedByWhat());

// The bytes of a file edited where qemu-img has no option for what a test needs.
using Edit = void (*)(std::vector<uint8_t>& file);

// A VMDK that gives no size in its header reads its extents from the descriptor inside:
// the one qemu-img wrote there, its extent now extent.
void DescriptorInsideNames(std::vector<uint8_t>& file, const std::string& extent) {
  const auto le64 = [&](size_t at) {
    uint64_t value = 0;
    for (int k = 7; k >= 0; --k) value = value << 8 | file[at + k];
    return value;
  };
  const size_t start = le64(28) * 512, length = le64(36) * 512;
  std::string text(file.begin() + start, file.begin() + start + length);
  text = text.substr(0, text.find('\0'));
  const size_t at = text.find("RW ");
  text = text.substr(0, at) + extent + text.substr(text.find('\n', at));
  std::fill(file.begin() + start, file.begin() + start + length, 0);
  std::copy(text.begin(), text.end(), file.begin() + start);
  std::fill(file.begin() + 12, file.begin() + 20, 0);  // no size of its own
}

void DescriptorInsideNamesADevice(std::vector<uint8_t>& file) {
  DescriptorInsideNames(file, "RW 2880 FLAT \"/dev/zero\" 0");
}

void DescriptorInsideNamesItself(std::vector<uint8_t>& file) {
  DescriptorInsideNames(file, "RW 2880 SPARSE \"disk.vmdk\"");
}

// A dynamic VHD made a differencing one: the disk type in both copies of the footer.
void MadeDifferencing(std::vector<uint8_t>& file) {
  for (const size_t footer : {size_t{0}, file.size() - 512}) {
    file[footer + 63] = 4;
    std::fill(file.begin() + footer + 64, file.begin() + footer + 68, 0);
    uint32_t sum = 0;
    for (size_t k = 0; k < 512; ++k) sum += file[footer + k];
    sum = ~sum;
    for (int k = 0; k < 4; ++k) file[footer + 64 + k] = static_cast<uint8_t>(sum >> (24 - 8 * k));
  }
}

struct RefusedCase {
  const char* what;
  const char* script;  // run in the test's folder after raw.img (the floppy) is made
  const char* image;
  const char* told;  // the line after "veskor: IMAGE: "
  Edit edit = nullptr;
};

class RefusedReferenceTest : public Containers,
                             public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedReferenceTest, IsRefusedInOneLineBeforeAnythingIsReadOrWritten) {
  const RefusedCase& c = GetParam();
  MakeFloppy("raw.img");
  Run("sh", {"-c", c.script});
  if (c.edit != nullptr) {
    std::vector<uint8_t> file = ReadBytes(Path(c.image));
    c.edit(file);
    WriteBytes(Path(c.image), file);
  }
  // Every file's bytes (not what a link leads to: a device).
  const auto contents = [&] {
    std::vector<std::vector<uint8_t>> bytes;
    for (const std::string& name : Files()) {
      struct stat info;
      if (lstat(Path(name).c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
        bytes.push_back(ReadBytes(Path(name)));
      }
    }
    return bytes;
  };
  const std::set<std::string> names = Files();
  const std::vector<std::vector<uint8_t>> before = contents();

  // A search as much as a save.
  for (const std::vector<std::string>& run : std::vector<std::vector<std::string>>{
           {"-i", c.image, "--find"}, {"-i", c.image, "NET\\", "2"}}) {
    const BinaryRun refused = Veskor(run);
    EXPECT_EQ(refused.exitCode, 2) << run[2];
    EXPECT_EQ(refused.screen, std::string("veskor: ") + c.image + ": " + c.told + "\n") << run[2];
  }
  EXPECT_EQ(Files(), names);
  EXPECT_TRUE(contents() == before) << "a file was written";
}

#define NOT_LOCAL                                                                     \
  " is not a file name on this machine (QEMU would take it as a protocol or a block " \
  "spec); VESKOR does not follow it"
#define NOT_A_FILE " is not a regular file (a device?); VESKOR does not follow it"

INSTANTIATE_TEST_SUITE_P(
    Table, RefusedReferenceTest,
    ::testing::Values(
        // A block spec that reads the floppy beside it: a save would go on as if nothing
        // were amiss.
        RefusedCase{"JsonBackingFile",
                    "qemu-img create -q -f qcow2 -b "
                    "'json:{\"driver\":\"raw\",\"file\":{\"filename\":\"raw.img\"}}' "
                    "-F raw top.qcow2",
                    "top.qcow2",
                    "its backing file \"json:{\"driver\":\"raw\",\"file\":{\"filename\":"
                    "\"raw.img\"}}\"" NOT_LOCAL},
        RefusedCase{
            "NbdBackingFile",
            "qemu-img create -q -u -f qcow2 -b nbd://127.0.0.1:9/disk -F raw top.qcow2 1440K",
            "top.qcow2", "its backing file \"nbd://127.0.0.1:9/disk\"" NOT_LOCAL},
        RefusedCase{"FileProtocolBackingFile",
                    "qemu-img create -q -f qcow2 -b file:raw.img -F raw top.qcow2", "top.qcow2",
                    "its backing file \"file:raw.img\"" NOT_LOCAL},
        RefusedCase{"DeviceBackingFile",
                    "qemu-img create -q -u -f qcow2 -b /dev/zero -F raw top.qcow2 1440K",
                    "top.qcow2", "its backing file \"/dev/zero\"" NOT_A_FILE},
        RefusedCase{
            "FurtherDownTheChain",
            "qemu-img create -q -u -f qcow2 -b http://127.0.0.1:9/disk -F raw base.qcow2 "
            "1440K && qemu-img create -q -u -f qcow2 -b base.qcow2 -F qcow2 top.qcow2 1440K",
            "top.qcow2",
            "the backing file \"http://127.0.0.1:9/disk\" that \"base.qcow2\" names" NOT_LOCAL},
        RefusedCase{"ChainThatComesBackOnItself",
                    "qemu-img create -q -u -f qcow2 -b b.qcow2 -F qcow2 a.qcow2 1440K && "
                    "qemu-img create -q -u -f qcow2 -b a.qcow2 -F qcow2 b.qcow2 1440K",
                    "a.qcow2",
                    "the backing file \"a.qcow2\" that \"b.qcow2\" names makes its backing chain "
                    "longer than 16 images"},
        // QED names a backing file of its own, which VESKOR would have to follow too.
        RefusedCase{"BackingFileInAnotherFormat",
                    "qemu-img create -q -f qed base.qed 1440K && "
                    "qemu-img create -q -f qcow2 -b base.qed -F qed top.qcow2",
                    "top.qcow2",
                    "its backing file \"base.qed\" is a \"qed\" image, which VESKOR "
                    "does not open"},
        RefusedCase{"MissingBackingFile",
                    "qemu-img create -q -u -f qcow2 -b gone.qcow2 -F qcow2 top.qcow2 1440K",
                    "top.qcow2",
                    "its backing file \"gone.qcow2\" cannot be opened: No such file or directory"},
        // The data file made, then replaced by a link to a device.
        RefusedCase{"DataFileLinkedToADevice",
                    "qemu-img create -q -f qcow2 -o data_file=data.raw top.qcow2 1440K && "
                    "rm data.raw && ln -s /dev/zero data.raw",
                    "top.qcow2", "its external data file \"data.raw\"" NOT_A_FILE},
        RefusedCase{"VmdkExtentOnADevice",
                    "qemu-img convert -f raw -O vmdk -o subformat=monolithicFlat raw.img disk.vmdk"
                    " && sed -i 's|\"disk-flat.vmdk\"|\"/dev/zero\"|' disk.vmdk" TRIM_DESCRIPTOR(
                        "disk.vmdk"),
                    "disk.vmdk", "its extent \"/dev/zero\"" NOT_A_FILE},
        RefusedCase{"VmdkExtentOverTheNetwork",
                    "qemu-img convert -f raw -O vmdk -o subformat=monolithicFlat raw.img disk.vmdk"
                    " && sed -i 's|\"disk-flat.vmdk\"|\"nbd://127.0.0.1:9/disk\"|' "
                    "disk.vmdk" TRIM_DESCRIPTOR("disk.vmdk"),
                    "disk.vmdk", "its extent \"nbd://127.0.0.1:9/disk\"" NOT_LOCAL},
        RefusedCase{"VmdkDescriptorInsideASparseFile",
                    "qemu-img convert -f raw -O vmdk raw.img disk.vmdk", "disk.vmdk",
                    "its extent \"/dev/zero\"" NOT_A_FILE, DescriptorInsideNamesADevice},
        RefusedCase{"VmdkExtentsThatNameThemselves",
                    "qemu-img convert -f raw -O vmdk raw.img disk.vmdk", "disk.vmdk",
                    "the extent \"disk.vmdk\" that \"disk.vmdk\" names lies within extents "
                    "more than 16 deep",
                    DescriptorInsideNamesItself},
        // The parent's name in the descriptor inside, made a device's of the same length.
        RefusedCase{"VmdkParentOnADevice",
                    "qemu-img convert -f raw -O vmdk raw.img base.vmdk && "
                    "qemu-img create -q -f vmdk -b base.vmdk -F vmdk top.vmdk && "
                    "sed -i 's|parentFileNameHint=\"base.vmdk\"|parentFileNameHint=\"/dev/zero\"|' "
                    "top.vmdk",
                    "top.vmdk", "its backing file \"/dev/zero\"" NOT_A_FILE},
        RefusedCase{"DifferencingVhd",
                    "qemu-img convert -f raw -O vpc -o subformat=dynamic raw.img disk.vhd",
                    "disk.vhd", "a differencing VHD, which QEMU does not open with its parent disk",
                    MadeDifferencing}),
    NamedByWhat());

// A qcow2 kept on a block device (a logical volume, here a loop device over the file):
// the device the user names is opened as a device, all the same.
TEST_F(Containers, AContainerOnABlockDeviceIsChangedInPlace) {
  MakeQcow2("disk.qcow2");
  const BinaryRun attach = RunTool("losetup", dir_.path(), {"-f", "--show", "disk.qcow2"});
  if (attach.exitCode != 0) GTEST_SKIP() << "no loop device here: " << attach.output;
  const std::string device = attach.output.substr(0, attach.output.find('\n'));
  const std::vector<uint8_t> guestBefore = Guest("disk.qcow2");
  const BinaryRun run = Veskor({"-i", device, "NET\\", "2"});
  RunTool("losetup", dir_.path(), {"-d", device});
  EXPECT_NE(run.screen.find("Saving IPX...Saved!"), std::string::npos) << run.screen;
  EXPECT_EQ(Differences(Guest("disk.qcow2"), guestBefore), 1u);
}

TEST_F(Containers, AFormatQemuCanOnlyReadIsSearchedButNeverChanged) {
  MakeFloppy("raw.img");
  Run("qemu-img", {"convert", "-f", "raw", "-O", "vmdk", "-o", "subformat=streamOptimized",
                   "raw.img", "stream.vmdk"});
  const std::vector<uint8_t> before = ReadBytes(Path("stream.vmdk"));
  const BinaryRun run = Veskor({"-i", "stream.vmdk", "NET\\", "2"});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(
      run.screen,
      "veskor: stream.vmdk: a streamOptimized VMDK image, which QEMU can read but not change "
      "in place; convert it first (qemu-img convert -O vmdk -o subformat=monolithicSparse)\n");
  EXPECT_EQ(ReadBytes(Path("stream.vmdk")), before);
  const BinaryRun find = Veskor({"-i", "stream.vmdk", "--find"});
  EXPECT_EQ(find.exitCode, 0) << find.screen;
  EXPECT_NE(find.output.find("\tNET\\IPX.COM\t"), std::string::npos) << find.output;
}

TEST_F(Containers, WithoutQemuNbdOneLineNamesThePackageThatBringsIt) {
  MakeQcow2("disk.qcow2");
  const std::vector<uint8_t> before = ReadBytes(Path("disk.qcow2"));
  // A PATH that has every tool but qemu-nbd is one without qemu-nbd.
  const BinaryRun run = veskor::testing::RunBinary(
      "/usr/bin/env", dir_.path(), {"PATH=" + dir_.path(), VESKOR, "-i", "disk.qcow2", "2"});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.screen,
            "veskor: disk.qcow2: opens in place through qemu-nbd, which is not installed (Debian "
            "package qemu-utils)\n");
  EXPECT_EQ(ReadBytes(Path("disk.qcow2")), before);
}

TEST_F(Containers, WithoutLibnbdOneLineNamesThePackageThatBringsIt) {
  MakeQcow2("disk.qcow2");
  const std::vector<uint8_t> before = ReadBytes(Path("disk.qcow2"));
  const BinaryRun run = veskor::testing::RunBinary(
      "/usr/bin/env", dir_.path(),
      {std::string("LD_PRELOAD=") + VESKOR_WITHOUT_LIBNBD, VESKOR, "-i", "disk.qcow2", "2"});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.screen,
            "veskor: disk.qcow2: opens in place through libnbd, which is not installed (Debian "
            "package libnbd0)\n");
  EXPECT_EQ(ReadBytes(Path("disk.qcow2")), before);
  // A raw image has no need of it.
  const BinaryRun raw = veskor::testing::RunBinary(
      "/usr/bin/env", dir_.path(),
      {std::string("LD_PRELOAD=") + VESKOR_WITHOUT_LIBNBD, VESKOR, "-i", "raw.img", "NET\\", "2"});
  EXPECT_EQ(raw.exitCode, 0) << raw.screen;
  EXPECT_NE(raw.screen.find("Saving IPX...Saved!"), std::string::npos) << raw.screen;
}

TEST_F(Containers, WhatQemuNbdCannotOpenIsToldInItsOwnWords) {
  MakeQcow2("top.qcow2");
  // A qcow2 whose header asks for a feature no QEMU knows (the highest incompatible one).
  std::vector<uint8_t> image = ReadBytes(Path("top.qcow2"));
  image[72] = 0x80;
  WriteBytes(Path("top.qcow2"), image);
  const BinaryRun run = Veskor({"-i", "top.qcow2", "2"});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.screen,
            "veskor: top.qcow2: qemu-nbd cannot serve it: qemu-nbd: Unsupported qcow2 feature(s): "
            "Unknown incompatible feature: 8000000000000000\n");
  EXPECT_EQ(std::count(run.screen.begin(), run.screen.end(), '\n'), 1) << run.screen;
}

TEST_F(Containers, AContainerThatCannotBeWrittenIsAWriteProtectedDisk) {
  MakeQcow2("ro.qcow2");
  ASSERT_EQ(chmod(Path("ro.qcow2").c_str(), 0444), 0);
  const std::vector<uint8_t> before = ReadBytes(Path("ro.qcow2"));
  const BinaryRun run =
      veskor::testing::RunVeskor(dir_.path(), {"-i", "ro.qcow2", "NET\\", "2"}, true);
  EXPECT_EQ(run.exitCode, 1);  // not reconfigured
  EXPECT_NE(run.screen.find("ERROR: Drive not ready, or write protected"), std::string::npos)
      << run.screen;
  EXPECT_EQ(ReadBytes(Path("ro.qcow2")), before);
}

TEST_F(Containers, AContainerReplacedUnderTheListIsNotWritten) {
  MakeQcow2("disk.qcow2");
  Opened image;
  ASSERT_TRUE(Open("disk.qcow2", image));
  auto files = std::make_unique<veskor::FatFiles>(*image.volume);
  auto driver = std::make_unique<veskor::DriverImage>();
  const veskor::FileName name("NET\\IPX.COM");
  ASSERT_FALSE(veskor::LoadImage(*files, name, *driver).Failed());
  // A copy moved over the image while the list is up: the server still has the old file.
  Run("sh", {"-c", "cp disk.qcow2 new.tmp && mv new.tmp disk.qcow2"});
  const std::vector<uint8_t> named = ReadBytes(Path("disk.qcow2"));
  driver->bytes.Set(0, static_cast<uint8_t>(driver->bytes.Get(0) ^ 0xff));
  const veskor::IoResult saved = veskor::SaveImage(*files, name, *driver);
  EXPECT_EQ(saved.failedAt, veskor::FileStep::Changed);
  EXPECT_FALSE(saved.wrote);
  image.disk.reset();
  EXPECT_EQ(ReadBytes(Path("disk.qcow2")), named);
}

// The qemu-nbd that serves this process's run: its child of that name; 0 when none.
int ServerPid() {
  int found = 0;
  DIR* proc = opendir("/proc");
  while (const dirent* entry = readdir(proc)) {
    const int pid = atoi(entry->d_name);
    if (pid <= 0) continue;
    std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t close = line.rfind(')');
    if (close == std::string::npos || line.find("(qemu-nbd)") == std::string::npos) continue;
    int parent = 0;
    char state = 0;
    std::istringstream rest(line.substr(close + 2));
    rest >> state >> parent;
    if (parent == getpid() && state != 'Z') found = pid;
  }
  closedir(proc);
  return found;
}

TEST_F(Containers, TheServerOutlivesWhatTheTerminalSendsAndStaysOffTheScreen) {
  MakeQcow2("disk.qcow2");
  Opened image;
  ASSERT_TRUE(Open("disk.qcow2", image));
  const int server = ServerPid();
  ASSERT_GT(server, 0);
  // Ctrl-C, Ctrl-\, Ctrl-Z and a hang-up go to the terminal's foreground group, and
  // qemu-nbd ends on SIGINT and SIGHUP: it runs in a session of its own, without a
  // terminal, and ends only with the run's connection.
  std::ifstream stat("/proc/" + std::to_string(server) + "/stat");
  std::string line;
  std::getline(stat, line);
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  char state = 0;
  int parent = 0, group = 0, session = 0, terminal = -1;
  fields >> state >> parent >> group >> session >> terminal;
  EXPECT_EQ(session, server) << line;
  EXPECT_EQ(terminal, 0) << line;
  // What it says goes into a pipe of the run's, never onto the terminal.
  char target[64] = {};
  ASSERT_GT(
      readlink(("/proc/" + std::to_string(server) + "/fd/2").c_str(), target, sizeof target - 1),
      0);
  EXPECT_EQ(std::string(target).rfind("pipe:", 0), 0u) << target;
  image.disk.reset();
  EXPECT_EQ(ServerPid(), 0) << "qemu-nbd outlived the run";
}

// The image's disk as the host program opens it, passing each request on, and killing the
// qemu-nbd that serves it just before request number killAt.
class DyingServer final : public veskor::DiskBytes {
 public:
  explicit DyingServer(veskor::PosixDisk& disk) : disk_(disk) {}
  uint64_t Size() override { return disk_.Size(); }
  void Read(uint64_t offset, uint8_t* buffer, uint32_t count) override {
    Next();
    disk_.Read(offset, buffer, count);
    Leave(disk_.TakeResult());
  }
  void Write(uint64_t offset, const uint8_t* buffer, uint32_t count) override {
    Next();
    disk_.Write(offset, buffer, count);
    Leave(disk_.TakeResult());
  }
  void Flush() override {
    Next();
    disk_.Flush();
    Leave(disk_.TakeResult());
  }
  bool Writable() override { return disk_.Writable(); }
  void CheckName() override {
    disk_.CheckName();
    Leave(disk_.TakeResult());
  }

  int killAt = 0;  // 0: never
  int requests = 0;
  bool killed = false;

 private:
  void Next() {
    if (++requests != killAt) return;
    const int server = ServerPid();
    if (server > 0) {
      kill(server, SIGKILL);
      killed = true;
    }
    // Until it has gone, so that the request meets the dead server.
    for (int tries = 0; killed && ServerPid() != 0 && tries < 200; ++tries) usleep(5000);
  }
  veskor::PosixDisk& disk_;
};

TEST_F(Containers, AServerThatDiesAtAnyRequestLeavesTheOldDriverOrTheNewOne) {
  MakeQcow2("clean.qcow2");
  const std::vector<uint8_t> old = Guest("clean.qcow2");
  std::vector<uint8_t> saved;
  int clean = 0;
  for (int killAt = 0; killAt == 0 || killAt <= clean; ++killAt) {
    SCOPED_TRACE("qemu-nbd killed before request " + std::to_string(killAt));
    Run("cp", {"clean.qcow2", "disk.qcow2"});
    std::vector<std::string> rows;
    bool found = false;
    {
      Opened image;
      ASSERT_TRUE(Open("disk.qcow2", image));
      DyingServer dying(*image.disk);
      dying.killAt = killAt;
      auto search = std::make_unique<veskor::FatVolume>();
      found = veskor::FindVolume(dying, 0, *search).Found();
      if (found) {
        auto files = std::make_unique<veskor::FatFiles>(*search);
        auto io = std::make_unique<veskor::testing::MemoryConsole>();
        auto objects = std::make_unique<veskor::RunObjects>();
        const char* words[] = {"NET\\", "2"};
        veskor::RunProgram(io->console, *files, {2, words}, *objects);
        rows = veskor::testing::TrimmedRows(io->console.Model());
      }
      if (killAt == 0) clean = dying.requests;
      EXPECT_EQ(dying.killed, killAt != 0);
    }
    const auto shows = [&](const std::string& text) {
      return std::any_of(rows.begin(), rows.end(), [&](const std::string& row) {
        return row.find(text) != std::string::npos;
      });
    };
    const std::vector<uint8_t> guest = Guest("disk.qcow2");
    if (killAt == 0) {
      ASSERT_TRUE(shows("Saving IPX...Saved!")) << ::testing::PrintToString(rows);
      saved = guest;
      ASSERT_EQ(Differences(old, saved), 1u);
      continue;
    }
    EXPECT_FALSE(shows("Saved!")) << ::testing::PrintToString(rows);
    if (found) {
      EXPECT_TRUE(shows("IPX NOT reconfigured") || shows("IPX may be reconfigured!"))
          << ::testing::PrintToString(rows);
    }
    EXPECT_TRUE(guest == old || guest == saved) << "neither the old driver nor the new one";
    if (guest != old) {
      EXPECT_TRUE(shows("IPX may be reconfigured!")) << ::testing::PrintToString(rows);
    }
    // No corruption (leaked clusters of a write cut short are no damage).
    const int check = RunTool("qemu-img", dir_.path(), {"check", "disk.qcow2"}).exitCode;
    EXPECT_TRUE(check == 0 || check == 3) << check;
  }
  EXPECT_GT(clean, 3);
}

}  // namespace

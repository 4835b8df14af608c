// -i IMAGE --find on images made by Debian's tools: every DOS path it lists, fed to a run
// inside the image (`veskor -i IMAGE [--partition P] -- PATH 2`), changes one byte of the
// image, in the very driver that was listed, and no other driver; one that no run can name
// is told on standard error instead of listed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/files.hpp"
#include "support/host_run.hpp"
#include "support/table_test.hpp"

namespace {

using veskor::testing::BinaryRun;
using veskor::testing::LeftOutLines;
using veskor::testing::MustRunTool;
using veskor::testing::NamedByWhat;
using veskor::testing::NullFields;
using veskor::testing::ReadBytes;
using veskor::testing::RunBinary;
using veskor::testing::RunTool;
using veskor::testing::ScratchFolder;
using veskor::testing::WriteBytes;

struct ImageRoundTripCase {
  const char* what;
  bool partitioned;                  // a hard disk with one FAT16 partition, or a floppy
  std::vector<std::string> folders;  // made with mmd, as mtools names them ("NET")
  std::vector<std::string> drivers;  // made by make_sample_driver, as mtools names them
  // Each listed DOS path with the driver it names, as mtools names it.
  std::vector<std::pair<std::string, std::string>> listed;
  std::vector<std::string> told;  // the drivers not listed, as standard error names them
};

constexpr uint64_t PartitionStart = 2048 * 512;

class FindRoundTripInImage : public ::testing::TestWithParam<ImageRoundTripCase> {
 protected:
  void Tool(const std::string& tool, const std::vector<std::string>& arguments) {
    MustRunTool(tool, dir_.path(), arguments);
  }
  // The image as mtools names its volume.
  std::string Volume() const {
    return GetParam().partitioned ? "hd.img@@" + std::to_string(PartitionStart) : "a.img";
  }
  std::string Image() const { return GetParam().partitioned ? "hd.img" : "a.img"; }
  // Every driver's bytes, read back with mcopy.
  std::map<std::string, std::string> Drivers() {
    std::map<std::string, std::string> bytes;
    for (const std::string& name : GetParam().drivers) {
      const BinaryRun read = RunTool("mcopy", dir_.path(), {"-i", Volume(), "::" + name, "-"});
      EXPECT_EQ(read.exitCode, 0) << name << ": " << read.screen;
      bytes[name] = read.output;
    }
    return bytes;
  }

  ScratchFolder dir_;
};

TEST_P(FindRoundTripInImage, EveryListedPathNamesThatDriverToARun) {
  const ImageRoundTripCase& c = GetParam();
  if (c.partitioned) {
    WriteBytes(dir_ / "hd.img", {});
    ASSERT_EQ(truncate((dir_ / "hd.img").c_str(), 16 << 20), 0);
    const BinaryRun table = RunTool("/bin/sh", dir_.path(),
                                    {"-c", "printf 'start=2048, type=6\\n' | sfdisk -q hd.img"});
    ASSERT_EQ(table.exitCode, 0) << table.screen;
    Tool("mkfs.fat", {"-F", "16", "--offset", "2048", "hd.img", "14000"});
  } else {
    Tool("mkfs.fat", {"-C", "a.img", "1440"});
  }
  for (const std::string& folder : c.folders) Tool("mmd", {"-i", Volume(), "::" + folder});
  for (const std::string& name : c.drivers) {
    const BinaryRun made = RunBinary(MAKE_SAMPLE_DRIVER, dir_.path(), {"made.com"});
    ASSERT_EQ(made.exitCode, 0) << made.screen;
    Tool("mcopy", {"-i", Volume(), "made.com", "::" + name});
  }
  const std::string partition = c.partitioned ? "1" : "bare";

  const BinaryRun run = RunBinary("/usr/bin/env", dir_.path(),
                                  {"LC_ALL=C.UTF-8", VESKOR, "-i", Image(), "--find", "--null"});
  std::vector<std::string> told;
  for (const std::string& path : c.told)
    told.push_back(Image() + ": " + (c.partitioned ? "partition 1: " : "") + path);
  EXPECT_EQ(run.screen, LeftOutLines(told));
  EXPECT_EQ(run.exitCode, c.told.empty() ? 0 : 2);
  // Five fields a record: the partition and the path lead.
  std::vector<std::pair<std::string, std::string>> records;
  const std::vector<std::string> fields = NullFields(run.output);
  for (size_t k = 0; k + 1 < fields.size(); k += 5) records.emplace_back(fields[k], fields[k + 1]);
  std::vector<std::pair<std::string, std::string>> expected;
  for (const auto& [path, name] : c.listed) expected.emplace_back(partition, path);
  ASSERT_EQ(records, expected);

  for (const auto& [path, name] : c.listed) {
    std::vector<std::string> arguments = {"-i", Image()};
    if (c.partitioned) arguments.insert(arguments.end(), {"--partition", partition});
    arguments.insert(arguments.end(), {"--", path, "2"});
    const std::vector<uint8_t> image = ReadBytes(dir_ / Image());
    auto before = Drivers();
    const BinaryRun saved = veskor::testing::RunVeskor(dir_.path(), arguments);
    EXPECT_EQ(saved.exitCode, 0) << path << ": " << saved.screen;
    const std::vector<uint8_t> now = ReadBytes(dir_ / Image());
    ASSERT_EQ(now.size(), image.size());
    size_t changed = 0;
    for (size_t i = 0; i < image.size(); ++i) changed += image[i] != now[i];
    EXPECT_EQ(changed, 1u) << path << " changes one byte of the image";
    auto after = Drivers();
    EXPECT_NE(after[name], before[name]) << path << " changes " << name;
    before.erase(name);
    after.erase(name);
    EXPECT_EQ(after, before) << path << " changes no other driver";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, FindRoundTripInImage,
    ::testing::Values(
        // A word of two characters is a choice to the run: ".\AB" is the root's AB. In a
        // folder, NET\AB has no extension and the run would take NET\AB.COM.
        ImageRoundTripCase{"ATwoCharacterNameInTheRoot",
                           false,
                           {"NET"},
                           {"AB", "IPX.COM", "NET/AB"},
                           {{".\\AB", "AB"}, {"IPX.COM", "IPX.COM"}},
                           {"NET\\AB"}},
        ImageRoundTripCase{"ANameWithoutExtensionBesideItsComTwin",
                           false,
                           {"NET"},
                           {"X", "X.COM", "NET/NE2000", "NET/NE2000.COM", "NET/IPX.CO"},
                           {{"X.COM", "X.COM"}, {"NET\\NE2000.COM", "NET/NE2000.COM"}},
                           {"X", "NET\\NE2000", "NET\\IPX.CO"}},
        ImageRoundTripCase{"ThePartitionOfAHardDisk",
                           true,
                           {"NET"},
                           {"AB", "NET/X", "NET/IPX.COM"},
                           {{".\\AB", "AB"}, {"NET\\IPX.COM", "NET/IPX.COM"}},
                           {"NET\\X"}}),
    NamedByWhat());

}  // namespace

// veskor --find on a real folder tree: which files it lists (the ones a run would take as
// a driver), the fields of each line, the exit codes, and that nothing is written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "driver_builder.hpp"
#include "support/host_run.hpp"
#include "support/table_test.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

using veskor::testing::BinaryRun;
using veskor::testing::LeftOutLines;
using veskor::testing::MustRunTool;
using veskor::testing::NamedByWhat;
using veskor::testing::NullFields;
using veskor::testing::ReadBytes;
using veskor::testing::RunBinary;
using veskor::testing::RunTool;
using veskor::testing::RunVeskor;
using veskor::testing::WriteBytes;
using veskor::tools::BuildDriver;
using veskor::tools::DriverLayout;
using veskor::tools::SampleLayout;

constexpr const char* SampleLine =
    "1\tIRQ 3, I/O Base 300h, Memory D000h\tD-Link DE-650 Ethernet Adapter Driver v1.10";

// The program with a fixed locale, so that the character set of its lines is known.
BinaryRun Find(const std::string& folder, std::vector<std::string> arguments,
               const char* locale = "C.UTF-8", bool asUnprivileged = false) {
  arguments.insert(arguments.begin(), {std::string("LC_ALL=") + locale, VESKOR, "--find"});
  return RunBinary("/usr/bin/env", folder, arguments, asUnprivileged);
}

// Every regular file below folder with its bytes, to show that a search wrote nothing.
std::map<std::string, std::vector<uint8_t>> Contents(const std::string& folder) {
  std::map<std::string, std::vector<uint8_t>> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file() && !entry.is_symlink())
      files[entry.path()] = ReadBytes(entry.path());
  }
  return files;
}

class FindDrivers : public ::testing::Test {
 protected:
  void Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    fs::create_directories(fs::path(dir_ / name).parent_path());
    WriteBytes(dir_ / name, bytes);
  }

  veskor::testing::ScratchFolder dir_;
};

TEST_F(FindDrivers, ListsEveryFileTheRunTakesAndNothingElse) {
  DriverLayout single = SampleLayout();
  single.descriptions.resize(1);
  single.currentChoice = 0;
  DriverLayout novell = SampleLayout();
  novell.cardVersion = "NetWare NE2000 v1.03";
  novell.currentChoice = 3;
  DriverLayout noCard = SampleLayout();
  noCard.cardVersion = "3Com EtherLink";
  const std::vector<uint8_t> sample = BuildDriver(SampleLayout()).bytes;

  Write("IPX.COM", sample);
  Write("NET/IPX.COM", BuildDriver(novell).bytes);
  Write("NET/README.TXT", {'h', 'i'});
  Write("NET/EMPTY.COM", {});
  Write("NWCLIENT/deep/er/IPX.COM", BuildDriver(single).bytes);  // refused later, still a driver
  Write("big/LARGEST.COM", BuildDriver(veskor::tools::SampleLayoutOfSize(61439)).bytes);
  Write("big/TOOLARGE.COM", BuildDriver(veskor::tools::SampleLayoutOfSize(61440)).bytes);
  Write("other/NOCARD.COM", BuildDriver(noCard).bytes);
  Write("other/MZ.EXE", veskor::tools::NotADriver());
  ASSERT_EQ(mkfifo((dir_ / "other/fifo").c_str(), 0600), 0);  // never opened, so no hang
  fs::create_symlink("../NET/IPX.COM", dir_ / "other/link.com");
  fs::create_symlink("..", dir_ / "other/up");  // a loop if it were followed
  fs::create_symlink(dir_.path(), dir_ / "NET/root");
  fs::create_symlink("nowhere", dir_ / "other/dangling");
  const auto before = Contents(dir_.path());

  const BinaryRun run = Find(dir_.path(), {});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.screen, "") << "nothing on standard error, no screen";
  EXPECT_EQ(run.output,
            std::string("IPX.COM\t") + SampleLine + "\n" +
                "NET/IPX.COM\t3\tIRQ 10, I/O Base 340h, Memory CC00h\tNetWare NE2000 v1.03\n" +
                "NWCLIENT/deep/er/IPX.COM\t0\tIRQ 2, I/O Base 300h, Memory D000h\tD-Link DE-650 "
                "Ethernet Adapter Driver v1.10\n" +
                "big/LARGEST.COM\t" + SampleLine + "\n" +
                "other/link.com\t3\tIRQ 10, I/O Base "
                "340h, Memory CC00h\tNetWare NE2000 v1.03\n");
  EXPECT_EQ(Contents(dir_.path()), before);

  // The same tree named on the command line: its paths start with the name as given.
  const BinaryRun named = Find("/", {dir_ / "NET/"});
  EXPECT_EQ(named.exitCode, 0);
  EXPECT_EQ(named.output.substr(0, named.output.find('\n')),
            dir_ / "NET/IPX.COM\t3\tIRQ 10, I/O Base 340h, Memory CC00h\tNetWare NE2000 v1.03");
}

// The same lines in a character set that has the letters and in one that lacks them.
struct LocaleCase {
  const char* what;
  const char* locale;
  std::string output;
};

class FindColumnsTest : public FindDrivers, public ::testing::WithParamInterface<LocaleCase> {};

TEST_P(FindColumnsTest, FieldsKeepToTheirColumnsInEitherCharacterSet) {
  const LocaleCase& c = GetParam();
  DriverLayout odd = SampleLayout();
  // A tab, a line end and letters of code page 437 in the texts; a current choice that the
  // driver does not offer has no description.
  odd.cardVersion = "D-Link \x82tape\t2\n";
  odd.descriptions = {"IRQ 3\t\x84", "IRQ 5"};
  odd.currentChoice = 0;
  DriverLayout outOfRange = SampleLayout();
  outOfRange.currentChoice = 7;
  Write("ODD.COM", BuildDriver(odd).bytes);
  Write("tab\there/ipx.com", BuildDriver(outOfRange).bytes);

  const BinaryRun run = Find(dir_.path(), {}, c.locale);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.output, c.output);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FindColumnsTest,
    ::testing::Values(
        LocaleCase{"Utf8", "C.UTF-8",
                   "ODD.COM\t0\tIRQ 3\u25cb\u00e4\tD-Link \u00e9tape\u25cb2\u25d9\n"
                   "tab?here/ipx.com\t7\t\tD-Link DE-650 Ethernet Adapter Driver v1.10\n"},
        LocaleCase{"Ascii", "C",
                   "ODD.COM\t0\tIRQ 3oa\tD-Link etapeo2?\n"
                   "tab?here/ipx.com\t7\t\tD-Link DE-650 Ethernet Adapter Driver v1.10\n"}),
    NamedByWhat());

// Names that a line cannot carry: the NUL form gives them byte for byte, the tab form
// masks them and says so on standard error.
TEST_F(FindDrivers, TheNullFormGivesEveryPathWholeAndTheTabFormCountsWhatItMasked) {
  const std::vector<uint8_t> sample = BuildDriver(SampleLayout()).bytes;
  Write("line\nend/IPX.COM", sample);
  Write("tab\there/IPX.COM", sample);
  Write("with space/IPX.COM", sample);
  const std::string fields =
      "1\0IRQ 3, I/O Base 300h, Memory D000h\0D-Link DE-650 Ethernet Adapter Driver v1.10\0"s;

  for (const char* option : {"--null", "-0"}) {
    const BinaryRun whole = Find(dir_.path(), {option});
    EXPECT_EQ(whole.exitCode, 0) << option;
    EXPECT_EQ(whole.screen, "") << option;
    EXPECT_EQ(whole.output, "line\nend/IPX.COM\0"s + fields + "tab\there/IPX.COM\0"s + fields +
                                "with space/IPX.COM\0"s + fields)
        << option;
  }

  const BinaryRun masked = Find(dir_.path(), {});
  EXPECT_EQ(masked.exitCode, 0);
  EXPECT_EQ(masked.output, std::string("line?end/IPX.COM\t") + SampleLine + "\ntab?here/IPX.COM\t" +
                               SampleLine + "\nwith space/IPX.COM\t" + SampleLine + "\n");
  EXPECT_EQ(masked.screen,
            "veskor: 2 paths in this list hold characters shown otherwise; --null (-0) gives "
            "every path whole\n");
}

struct FindExitCase {
  const char* what;
  std::vector<std::string> arguments;
  int exitCode;
  std::string output;
  const char* error;  // the start of standard error
};

class FindExitTest : public FindDrivers, public ::testing::WithParamInterface<FindExitCase> {};

TEST_P(FindExitTest, ExitCodesSayWhetherAnyWasFound) {
  const FindExitCase& c = GetParam();
  Write("IPX.COM", BuildDriver(SampleLayout()).bytes);
  Write("empty/README.TXT", {'x'});
  const BinaryRun run = Find(dir_.path(), c.arguments);
  EXPECT_EQ(run.exitCode, c.exitCode);
  EXPECT_EQ(run.output, c.output);
  EXPECT_EQ(run.screen.substr(0, strlen(c.error)), c.error);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FindExitTest,
    ::testing::Values(
        FindExitCase{"ADriver", {"IPX.COM"}, 0, std::string("IPX.COM\t") + SampleLine + "\n", ""},
        FindExitCase{"AFolderWithoutDrivers", {"empty"}, 1, "", ""},
        FindExitCase{"AFileThatIsNoDriver", {"empty/README.TXT"}, 1, "", ""},
        FindExitCase{
            "AMissingPath", {"missing"}, 2, "", "veskor: missing: No such file or directory\n"},
        FindExitCase{
            "TwoPaths", {"empty", "IPX.COM"}, 0, std::string("IPX.COM\t") + SampleLine + "\n", ""},
        FindExitCase{"AMissingPathBeforeAFoundOne",
                     {"missing", "IPX.COM"},
                     2,
                     std::string("IPX.COM\t") + SampleLine + "\n",
                     "veskor: missing: No such file or directory\n"},
        FindExitCase{"APathAfterTheEndOfOptions",
                     {"--", "IPX.COM"},
                     0,
                     std::string("IPX.COM\t") + SampleLine + "\n",
                     ""},
        FindExitCase{"AnUnknownOption",
                     {"-x"},
                     2,
                     "",
                     "veskor: unknown option '-x'\nTry 'veskor --help'.\n"},
        FindExitCase{
            "ADevice", {"/dev/null"}, 2, "", "veskor: /dev/null: neither a folder nor a file\n"}),
    NamedByWhat());

TEST_F(FindDrivers, UnreadableFoldersAndFilesAreReportedAndPassedOver) {
  Write("a/IPX.COM", BuildDriver(SampleLayout()).bytes);
  Write("b/IPX.COM", BuildDriver(SampleLayout()).bytes);
  Write("c/IPX.COM", BuildDriver(SampleLayout()).bytes);
  ASSERT_EQ(chmod((dir_ / "b").c_str(), 0), 0);
  ASSERT_EQ(chmod((dir_ / "c/IPX.COM").c_str(), 0), 0);
  const BinaryRun run = Find(dir_.path(), {}, "C.UTF-8", true);
  chmod((dir_ / "b").c_str(), 0755);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.output, std::string("a/IPX.COM\t") + SampleLine + "\n");
  EXPECT_EQ(run.screen, "veskor: b: Permission denied\nveskor: c/IPX.COM: Permission denied\n");

  // Nothing that could be read held a driver: none found, though some could not be searched.
  ASSERT_EQ(chmod((dir_ / "a/IPX.COM").c_str(), 0), 0);
  ASSERT_EQ(chmod((dir_ / "b").c_str(), 0), 0);
  const BinaryRun none = Find(dir_.path(), {}, "C.UTF-8", true);
  chmod((dir_ / "b").c_str(), 0755);
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_EQ(none.output, "");
}

// Every path --find lists, fed to a run (`veskor -- PATH 2`, in the folder the search ran
// in), changes one byte of the very file found and nothing else; a driver that no run can
// name is told on standard error instead, and the list is not whole.
struct RoundTripCase {
  const char* what;
  std::vector<std::string> drivers;  // made by make_sample_driver, configuration 1
  std::vector<std::string> paths;    // --find's paths
  // What the list gives, each with the file of the tree it names.
  std::vector<std::pair<std::string, std::string>> listed;
  std::vector<std::string> told;  // the drivers not listed, as standard error names them
};

// Folders whose names make a path longer than the 255 characters a run takes.
const std::string LongFolders = std::string(130, 'd') + "/" + std::string(130, 'e');

class FindRoundTripTest : public FindDrivers, public ::testing::WithParamInterface<RoundTripCase> {
 protected:
  // The files the run may touch: every driver of the tree.
  std::map<std::string, std::vector<uint8_t>> Drivers() {
    std::map<std::string, std::vector<uint8_t>> files;
    for (const std::string& name : GetParam().drivers) files[name] = ReadBytes(dir_ / name);
    return files;
  }
};

TEST_P(FindRoundTripTest, EveryListedPathNamesThatFileToARun) {
  const RoundTripCase& c = GetParam();
  for (const std::string& name : c.drivers) {
    fs::create_directories(fs::path(dir_ / name).parent_path());
    const BinaryRun made = RunBinary(MAKE_SAMPLE_DRIVER, dir_.path(), {name});
    ASSERT_EQ(made.exitCode, 0) << made.screen;
  }
  std::vector<std::string> arguments = {"--null"};
  arguments.insert(arguments.end(), c.paths.begin(), c.paths.end());
  const BinaryRun run = Find(dir_.path(), arguments);
  EXPECT_EQ(run.screen, LeftOutLines(c.told));
  EXPECT_EQ(run.exitCode, c.told.empty() ? 0 : 2) << "a list that leaves a driver out is not whole";
  std::vector<std::string> paths, expected;
  const std::vector<std::string> fields = NullFields(run.output);
  for (size_t k = 0; k < fields.size(); k += 4) paths.push_back(fields[k]);
  for (const auto& [path, file] : c.listed) expected.push_back(path);
  ASSERT_EQ(paths, expected);
  // The tab form gives the same paths.
  std::vector<std::string> lines;
  const BinaryRun tabs = Find(dir_.path(), c.paths);
  for (size_t at = 0; at < tabs.output.size(); at = tabs.output.find('\n', at) + 1)
    lines.push_back(tabs.output.substr(at, tabs.output.find('\t', at) - at));
  EXPECT_EQ(lines, expected);

  for (const auto& [path, file] : c.listed) {
    auto before = Drivers();
    const BinaryRun saved = RunVeskor(dir_.path(), {"--", path, "2"});
    EXPECT_EQ(saved.exitCode, 0) << path << ": " << saved.screen;
    auto after = Drivers();
    ASSERT_EQ(before[file].size(), after[file].size());
    size_t changed = 0;
    for (size_t i = 0; i < before[file].size(); ++i) changed += before[file][i] != after[file][i];
    EXPECT_EQ(changed, 1u) << path << " changes one byte of " << file;
    before.erase(file);
    after.erase(file);
    EXPECT_EQ(after, before) << path << " changes no other driver";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, FindRoundTripTest,
    ::testing::Values(
        // A word of two characters is a choice to the run: "./AB" is the file.
        RoundTripCase{"ATwoCharacterNameInTheSearchedFolder",
                      {"AB", "IPX.COM", "NET/IPX.COM"},
                      {},
                      {{"./AB", "AB"}, {"IPX.COM", "IPX.COM"}, {"NET/IPX.COM", "NET/IPX.COM"}},
                      {}},
        RoundTripCase{"ATwoCharacterNameGivenAsThePath",
                      {"AB", "12"},
                      {"AB", "12"},
                      {{"./AB", "AB"}, {"./12", "12"}},
                      {}},
        // The run would take X.COM, which stands beside X; one character is never a file.
        RoundTripCase{"ANameWithoutExtensionBesideItsComTwin",
                      {"X", "X.COM", "NET/NE2000", "NET/NE2000.COM", "NET/IPX.CO", "Z"},
                      {},
                      {{"NET/NE2000.COM", "NET/NE2000.COM"}, {"X.COM", "X.COM"}},
                      {"NET/IPX.CO", "NET/NE2000", "X", "Z"}},
        // The run's rule looks at the whole path: a "." fourth from its end keeps it whole.
        RoundTripCase{"AFolderWhoseDotEndsThePathsRule",
                      {"a.b/c", "a.b/cd"},
                      {},
                      {{"a.b/c", "a.b/c"}},
                      {"a.b/cd"}},
        RoundTripCase{"APathLongerThanTheRunTakes",
                      {LongFolders + "/IPX.COM", "NET/IPX.COM"},
                      {},
                      {{"NET/IPX.COM", "NET/IPX.COM"}},
                      {LongFolders + "/IPX.COM"}}),
    NamedByWhat());

// Images made by Debian's tools, with drivers put in by the mtools.
class FindInImage : public FindDrivers {
 protected:
  // Runs a tool in the scratch folder; the test fails unless it succeeds.
  void Tool(const std::string& tool, const std::vector<std::string>& arguments) {
    MustRunTool(tool, dir_.path(), arguments);
  }
  // Puts bytes into the image as dosPath ("::NET/IPX.COM"); image may carry an mtools offset.
  void Put(const std::string& image, const std::vector<uint8_t>& bytes,
           const std::string& dosPath) {
    WriteBytes(dir_ / "put.tmp", bytes);
    Tool("mcopy", {"-i", image, "put.tmp", dosPath});
  }
  // A 40 MiB hd.img with the partition table that sfdisk makes of script.
  void PartitionedDisk(const std::string& script) {
    WriteBytes(dir_ / "hd.img", {});
    ASSERT_EQ(truncate((dir_ / "hd.img").c_str(), 40 << 20), 0);
    const BinaryRun table =
        RunTool("/bin/sh", dir_.path(), {"-c", "printf '" + script + "' | sfdisk -q hd.img"});
    ASSERT_EQ(table.exitCode, 0) << table.screen;
  }
  BinaryRun FindIn(const std::string& image, std::vector<std::string> more = {}) {
    more.insert(more.begin(), {"-i", image});
    return Find(dir_.path(), more);
  }
};

TEST_F(FindInImage, ListsEveryDriverOfAFloppyFolderByFolderAndWritesNothing) {
  DriverLayout novell = SampleLayout();
  novell.cardVersion = "NetWare NE2000 v1.03";
  novell.currentChoice = 2;
  const std::vector<uint8_t> sample = BuildDriver(SampleLayout()).bytes;
  Tool("mkfs.fat", {"-C", "a.img", "1440"});
  Tool("mmd", {"-i", "a.img", "::NET", "::NET/SUB", "::DOS"});
  Put("a.img", sample, "::Long Name Driver.com");
  Put("a.img", BuildDriver(veskor::tools::SampleLayoutOfSize(61440)).bytes, "::BIG.COM");
  Put("a.img", sample, "::HIDDEN.COM");
  Put("a.img", sample, "::NET/IPX.COM");
  Put("a.img", veskor::tools::NotADriver(), "::DOS/COMMAND.COM");
  Put("a.img", BuildDriver(novell).bytes, "::NET/SUB/NE2000.COM");
  Tool("mattrib", {"-i", "a.img", "+h", "::HIDDEN.COM"});
  Tool("mattrib", {"-i", "a.img", "+r", "::NET/SUB/NE2000.COM"});  // found, though a run refuses it
  ASSERT_EQ(chmod((dir_ / "a.img").c_str(), 0444), 0);
  const std::vector<uint8_t> before = ReadBytes(dir_ / "a.img");

  const BinaryRun run = FindIn("a.img");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.screen, "");
  EXPECT_EQ(run.output, std::string("bare\tLONGNA~1.COM\t") + SampleLine + "\nbare\tHIDDEN.COM\t" +
                            SampleLine + "\nbare\tNET\\IPX.COM\t" + SampleLine +
                            "\nbare\tNET\\SUB\\NE2000.COM\t2\tIRQ 5, I/O Base 280h, Memory D800h\t"
                            "NetWare NE2000 v1.03\n");
  EXPECT_EQ(ReadBytes(dir_ / "a.img"), before);

  // Each line's path is one the run takes inside the image.
  ASSERT_EQ(chmod((dir_ / "a.img").c_str(), 0644), 0);
  const BinaryRun saved = RunBinary(VESKOR, dir_.path(), {"-i", "a.img", "NET\\IPX.COM", "3"});
  EXPECT_NE(saved.screen.find("Saving IPX...Saved!"), std::string::npos) << saved.screen;
  EXPECT_NE(FindIn("a.img").output.find("\nbare\tNET\\IPX.COM\t3\tIRQ 10, I/O Base 340h"),
            std::string::npos);
}

TEST_F(FindInImage, SearchesTheFirstFatPartitionOfAHardDiskImage) {
  // A Linux partition first, then a FAT16 one that holds the driver.
  PartitionedDisk("start=2048, size=20480, type=83\nstart=22528, type=6\n");
  Tool("mkfs.fat", {"-F", "16", "--offset", "22528", "hd.img", "29696"});
  const std::string volume = "hd.img@@" + std::to_string(22528 * 512);
  Tool("mmd", {"-i", volume, "::NWCLIENT"});
  Put(volume, BuildDriver(SampleLayout()).bytes, "::NWCLIENT/IPX.COM");

  const BinaryRun run = FindIn("hd.img");
  EXPECT_EQ(run.exitCode, 0) << run.screen;
  EXPECT_EQ(run.output, std::string("2\tNWCLIENT\\IPX.COM\t") + SampleLine + "\n");
  const BinaryRun second = FindIn("hd.img", {"--partition", "2"});
  EXPECT_EQ(second.output, run.output);
  const BinaryRun first = FindIn("hd.img", {"--partition", "1"});
  EXPECT_EQ(first.exitCode, 2);
  EXPECT_EQ(first.output, "");
  EXPECT_EQ(first.screen, "veskor: hd.img: partition 1 (type 83) holds no FAT volume\n");
}

// Every FAT partition of a hard disk, each record led by its partition: the number a run
// takes with --partition.
TEST_F(FindInImage, SearchesEveryFatPartitionAndNamesItInEachRecord) {
  // FAT12, Linux, an extended partition, and in it a logical FAT16 one (number 5).
  PartitionedDisk(
      "start=2048, size=8192, type=1\nstart=10240, size=8192, type=83\nstart=18432, "
      "type=5\nstart=20480, type=6\n");
  Tool("mkfs.fat", {"-F", "12", "--offset", "2048", "hd.img", "4096"});
  Tool("mkfs.fat", {"-F", "16", "--offset", "20480", "hd.img", "30000"});
  const std::string first = "hd.img@@" + std::to_string(2048 * 512);
  const std::string logical = "hd.img@@" + std::to_string(20480 * 512);
  DriverLayout novell = SampleLayout();
  novell.cardVersion = "NetWare NE2000 v1.03";
  novell.currentChoice = 2;
  Tool("mmd", {"-i", logical, "::NET"});
  Put(first, BuildDriver(SampleLayout()).bytes, "::IPX.COM");
  Put(logical, BuildDriver(novell).bytes, "::NET/IPX.COM");
  const std::vector<uint8_t> before = ReadBytes(dir_ / "hd.img");

  const BinaryRun run = FindIn("hd.img");
  EXPECT_EQ(run.exitCode, 0) << run.screen;
  EXPECT_EQ(run.screen, "");
  EXPECT_EQ(run.output, std::string("1\tIPX.COM\t") + SampleLine +
                            "\n5\tNET\\IPX.COM\t2\tIRQ 5, I/O Base 280h, Memory D800h\t"
                            "NetWare NE2000 v1.03\n");
  const BinaryRun whole = FindIn("hd.img", {"--null"});
  EXPECT_EQ(whole.output.rfind("1\0IPX.COM\0"
                               "1\0I"s,
                               0),
            0u);
  EXPECT_NE(whole.output.find("\0"
                              "5\0NET\\IPX.COM\0"
                              "2\0"s),
            std::string::npos);
  EXPECT_EQ(ReadBytes(dir_ / "hd.img"), before);

  // A record's partition and path are what a run takes.
  const BinaryRun saved =
      RunBinary(VESKOR, dir_.path(), {"-i", "hd.img", "--partition", "5", "NET\\IPX.COM", "3"});
  EXPECT_EQ(saved.exitCode, 0) << saved.screen;
  EXPECT_NE(FindIn("hd.img").output.find("\n5\tNET\\IPX.COM\t3\t"), std::string::npos);
}

struct ImageExitCase {
  const char* what;
  std::vector<std::string> arguments;
  int exitCode;
  const char* error;  // the start of standard error
};

class FindInImageExitTest : public FindInImage,
                            public ::testing::WithParamInterface<ImageExitCase> {};

TEST_P(FindInImageExitTest, ExitCodesSayWhetherAnyWasFound) {
  const ImageExitCase& c = GetParam();
  Tool("mkfs.fat", {"-C", "empty.img", "1440"});
  WriteBytes(dir_ / "IPX.COM", BuildDriver(SampleLayout()).bytes);
  const BinaryRun run = Find(dir_.path(), c.arguments);
  EXPECT_EQ(run.exitCode, c.exitCode);
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(run.screen.substr(0, strlen(c.error)), c.error) << run.screen;
}

INSTANTIATE_TEST_SUITE_P(
    Table, FindInImageExitTest,
    ::testing::Values(ImageExitCase{"AnEmptyImage", {"-i", "empty.img"}, 1, ""},
                      ImageExitCase{"AMissingImage",
                                    {"-i", "missing.img"},
                                    2,
                                    "veskor: missing.img: No such file or directory\n"},
                      ImageExitCase{"ADriverForAnImage", {"-i", "IPX.COM"}, 2, "veskor: IPX.COM: "},
                      ImageExitCase{"AnImageAndAPath",
                                    {"-i", "empty.img", "NET"},
                                    2,
                                    "veskor: --find with an image takes no path: NET\n"}),
    NamedByWhat());

// A list that cannot be written out is a failed search, in a tree and in an image alike.
TEST_F(FindInImage, AListThatCannotBeWrittenEndsWithExitCode2) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full here";
  Tool("mkfs.fat", {"-C", "a.img", "1440"});
  Put("a.img", BuildDriver(SampleLayout()).bytes, "::IPX.COM");
  WriteBytes(dir_ / "IPX.COM", BuildDriver(SampleLayout()).bytes);
  for (const char* search : {"--find IPX.COM", "-i a.img --find"}) {
    const BinaryRun run = RunBinary("/bin/sh", dir_.path(),
                                    {"-c", std::string(VESKOR) + " " + search + " >/dev/full"});
    EXPECT_EQ(run.exitCode, 2) << search;
    EXPECT_EQ(run.screen, "veskor: standard output: No space left on device\n") << search;
  }
}

TEST_F(FindInImage, DamageIsReportedAndNeverFollowedRoundALoop) {
  Tool("mkfs.fat", {"-C", "d.img", "1440"});
  Tool("mmd", {"-i", "d.img", "::A", "::A/B"});
  Put("d.img", BuildDriver(SampleLayout()).bytes, "::A/IPX.COM");
  Put("d.img", BuildDriver(SampleLayout()).bytes, "::A/BROKEN.COM");
  // On this floppy A's entries lie in cluster 2, at byte 16,896: ".", "..", B, IPX.COM and
  // BROKEN.COM, 32 bytes each, the first cluster at byte 26 of an entry.
  std::vector<uint8_t> bytes = ReadBytes(dir_ / "d.img");
  const size_t a = 16896;
  ASSERT_EQ(std::string(bytes.begin() + a + 64, bytes.begin() + a + 75), "B          ");
  ASSERT_EQ(std::string(bytes.begin() + a + 128, bytes.begin() + a + 139), "BROKEN  COM");
  bytes[a + 64 + 26] = 2;  // B leads back to A
  bytes[a + 64 + 27] = 0;
  bytes[a + 128 + 26] = 0xF0;  // a cluster past the volume's end
  bytes[a + 128 + 27] = 0x0F;
  WriteBytes(dir_ / "d.img", bytes);

  const BinaryRun run = FindIn("d.img");
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.output, std::string("bare\tA\\IPX.COM\t") + SampleLine + "\n");
  // B, which leads back to A, is named as well as the broken file.
  EXPECT_EQ(run.screen,
            "veskor: d.img: A\\B cannot be read: cluster 2 of the folder B is also used by the "
            "folder A (cross-linked)\n"
            "veskor: d.img: A\\BROKEN.COM cannot be read: the FAT chain of BROKEN.COM starts "
            "outside the volume (cluster 4080)\n");
}

// Files damaged alike (same name, same cluster) are each told with their damage, and
// more of them than files may be open at once keep no later driver from being found.
TEST_F(FindInImage, EachDamagedFileIsToldWithItsOwnDamage) {
  const std::vector<std::string> folders = {"A", "C", "D", "E", "F"};
  Tool("mkfs.fat", {"-C", "d.img", "1440"});
  for (const std::string& folder : folders) {
    Tool("mmd", {"-i", "d.img", "::" + folder});
    Put("d.img", BuildDriver(SampleLayout()).bytes, "::" + folder + "/BROKEN.COM");
  }
  Tool("mmd", {"-i", "d.img", "::G"});
  Put("d.img", BuildDriver(SampleLayout()).bytes, "::G/IPX.COM");
  std::vector<uint8_t> bytes = ReadBytes(dir_ / "d.img");
  const std::string name = "BROKEN  COM";
  size_t broken = 0;
  for (auto at = std::search(bytes.begin(), bytes.end(), name.begin(), name.end());
       at != bytes.end(); at = std::search(at + 1, bytes.end(), name.begin(), name.end())) {
    at[26] = 0xF0;  // a first cluster past the volume's end
    at[27] = 0x0F;
    ++broken;
  }
  ASSERT_EQ(broken, folders.size());
  WriteBytes(dir_ / "d.img", bytes);

  const BinaryRun run = FindIn("d.img");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.output, std::string("bare\tG\\IPX.COM\t") + SampleLine + "\n");
  std::string told;
  for (const std::string& folder : folders) {
    told += "veskor: d.img: " + folder +
            "\\BROKEN.COM cannot be read: the FAT chain of BROKEN.COM starts outside the volume "
            "(cluster 4080)\n";
  }
  EXPECT_EQ(run.screen, told);
}

}  // namespace

// A host path or an image's name that holds control bytes never reaches the terminal as
// them: each line on standard error that names it shows them as '?', and where the locale
// is not UTF-8 the bytes from 128 up as well.
struct ControlNameCase {
  const char* what;
  const char* locale;
  std::vector<std::string> arguments;
  std::string told;             // how standard error ends
  bool asUnprivileged = false;  // so that a folder without permissions cannot be read
};

class ControlNameTest : public FindInImage,
                        public ::testing::WithParamInterface<ControlNameCase> {};

TEST_P(ControlNameTest, StandardErrorNeverCarriesAControlOfAName) {
  const ControlNameCase& c = GetParam();
  // A driver whose name a run cannot take, in a folder whose name holds ESC and a line end.
  Write("esc\x1b[31m\nx/IPX", BuildDriver(SampleLayout()).bytes);
  Tool("mkfs.fat", {"-C", "disk\x1b[2J.img", "1440"});
  Write("junk\x1b[2J.img", std::vector<uint8_t>(4096, 0));
  fs::create_directories(dir_ / "dir\x1b[2J");
  fs::create_directories(dir_ / "outer/locked\x1b[5m\nx");
  ASSERT_EQ(chmod((dir_ / "outer/locked\x1b[5m\nx").c_str(), 0), 0);
  std::vector<std::string> arguments = {std::string("LC_ALL=") + c.locale, VESKOR};
  arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
  const BinaryRun run = RunBinary("/usr/bin/env", dir_.path(), arguments, c.asUnprivileged);
  chmod((dir_ / "outer/locked\x1b[5m\nx").c_str(), 0755);
  EXPECT_EQ(run.screen.find('\x1b'), std::string::npos) << run.screen;
  ASSERT_GE(run.screen.size(), c.told.size()) << run.screen;
  EXPECT_EQ(run.screen.substr(run.screen.size() - c.told.size()), c.told);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ControlNameTest,
    ::testing::Values(
        ControlNameCase{"ADriverARunCannotName",
                        "C.UTF-8",
                        {"--find"},
                        "veskor: esc?[31m?x/IPX: a driver, not listed: a run cannot name it, since "
                        "it would add .COM to a name that does not end in a three-letter "
                        "extension; rename it so that it ends in one such as .COM\n"
                        "veskor: 1 driver not listed: a run cannot name it (see above)\n"},
        ControlNameCase{"AFolderThatCannotBeRead",
                        "C.UTF-8",
                        {"--find", "outer"},
                        "veskor: outer/locked?[5m?x: Permission denied\n",
                        true},
        ControlNameCase{"AMissingPath",
                        "C.UTF-8",
                        {"--find", "gone\x1b]0;x\a"},
                        "veskor: gone?]0;x?: No such file or directory\n"},
        ControlNameCase{"AHighByteWhereTheLocaleIsNotUtf8",
                        "C",
                        {"--find",
                         "gone\x9b"
                         "2J"},
                        "veskor: gone?2J: No such file or directory\n"},
        ControlNameCase{"AHighByteWhereTheLocaleIsUtf8",
                        "C.UTF-8",
                        {"--find", "gon\xc3\xa9"},
                        "veskor: gon\xc3\xa9: No such file or directory\n"},
        ControlNameCase{"AnImageThatIsAFolder",
                        "C.UTF-8",
                        {"-i", "dir\x1b[2J", "--find"},
                        "veskor: dir?[2J: is a folder, not a disk image\n"},
        ControlNameCase{
            "AnImageWithoutAVolume",
            "C.UTF-8",
            {"-i", "junk\x1b[2J.img", "--find"},
            "veskor: junk?[2J.img: holds neither a FAT volume nor an MBR partition table\n"},
        ControlNameCase{"ADiskImageGivenAsTheDriver",
                        "C.UTF-8",
                        {"disk\x1b[2J.img", "3"},
                        "veskor: disk?[2J.img looks like a disk image; to reconfigure a driver "
                        "inside it, use: veskor -i 'disk?[2J.img' [path][filename[.COM]] "
                        "[choice]\n"},
        ControlNameCase{"AnOptionWordThatIsUnknown",
                        "C.UTF-8",
                        {"--x\x1b[2J"},
                        "veskor: unknown option '--x?[2J'\nTry 'veskor --help'.\n"}),
    NamedByWhat());

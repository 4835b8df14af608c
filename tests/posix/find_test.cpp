// veskor --find on a real folder tree: which files it lists (the ones a run would take as
// a driver), the fields of each line, the exit codes, and that nothing is written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "driver_builder.hpp"
#include "support/host_run.hpp"

namespace {

namespace fs = std::filesystem;

using veskor::testing::BinaryRun;
using veskor::testing::ReadBytes;
using veskor::testing::RunBinary;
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

TEST_F(FindDrivers, FieldsKeepToTheirColumnsInEitherCharacterSet) {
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

  const struct {
    const char* locale;
    std::string output;
  } cases[] = {
      {"C.UTF-8",
       "ODD.COM\t0\tIRQ 3\u25cb\u00e4\tD-Link \u00e9tape\u25cb2\u25d9\n"
       "tab?here/ipx.com\t7\t\tD-Link DE-650 Ethernet Adapter Driver v1.10\n"},
      {"C",
       "ODD.COM\t0\tIRQ 3oa\tD-Link etapeo2?\n"
       "tab?here/ipx.com\t7\t\tD-Link DE-650 Ethernet Adapter Driver v1.10\n"},
  };
  for (const auto& c : cases) {
    const BinaryRun run = Find(dir_.path(), {}, c.locale);
    EXPECT_EQ(run.exitCode, 0) << c.locale;
    EXPECT_EQ(run.output, c.output) << c.locale;
  }
}

TEST_F(FindDrivers, ExitCodesSayWhetherAnyWasFound) {
  Write("IPX.COM", BuildDriver(SampleLayout()).bytes);
  Write("empty/README.TXT", {'x'});
  const struct {
    std::vector<std::string> arguments;
    int exitCode;
    std::string output;
    const char* error;  // the start of standard error
  } cases[] = {
      {{"IPX.COM"}, 0, std::string("IPX.COM\t") + SampleLine + "\n", ""},
      {{"empty"}, 1, "", ""},
      {{"empty/README.TXT"}, 1, "", ""},
      {{"missing"}, 2, "", "veskor: missing: No such file or directory\n"},
      {{"empty", "IPX.COM"}, 2, "", "veskor: --find takes one folder at most: IPX.COM\n"},
      {{"-x"}, 2, "", "veskor: unknown option: -x\n"},
      {{"/dev/null"}, 2, "", "veskor: /dev/null: neither a folder nor a file\n"},
  };
  for (const auto& c : cases) {
    const BinaryRun run = Find(dir_.path(), c.arguments);
    const std::string words = c.arguments.front();
    EXPECT_EQ(run.exitCode, c.exitCode) << words;
    EXPECT_EQ(run.output, c.output) << words;
    EXPECT_EQ(run.screen.substr(0, strlen(c.error)), c.error) << words;
  }
}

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

}  // namespace

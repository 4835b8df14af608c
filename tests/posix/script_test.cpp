// The real veskor program as a script runs it: options it does not have are refused
// before anything is opened, "--" ends the options, a named file that does not open
// leads to no other driver, a disk image given as the driver is recognised, and the exit
// status tells each end. Each case starts from a fresh ./IPX.COM made by the sample
// driver maker, whose bytes are checked afterwards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver_builder.hpp"
#include "support/host_run.hpp"
#include "support/table_test.hpp"

namespace {

using veskor::testing::BinaryRun;
using veskor::testing::MustRunTool;
using veskor::testing::NamedByWhat;
using veskor::testing::ReadBytes;
using veskor::testing::RunBinary;
using veskor::testing::RunTool;
using veskor::testing::RunVeskor;
using veskor::testing::WriteBytes;

constexpr int Unchanged = -1;

class ScriptRun : public ::testing::Test {
 protected:
  // A fresh sample driver at name in the scratch folder, as the maker writes it.
  void MakeDriver(const std::string& name) {
    const BinaryRun made = RunBinary(MAKE_SAMPLE_DRIVER, dir_.path(), {name});
    ASSERT_EQ(made.exitCode, 0) << made.screen;
    ASSERT_EQ(ReadBytes(dir_ / name), Sample().bytes);
  }
  // The driver's bytes after a run: as made, or saved with configuration n.
  std::vector<uint8_t> Expected(int n) const {
    return n == Unchanged ? Sample().bytes : Sample().SavedWith(static_cast<uint8_t>(n));
  }
  void Tool(const std::string& tool, const std::vector<std::string>& arguments) {
    MustRunTool(tool, dir_.path(), arguments);
  }
  static veskor::tools::BuiltDriver Sample() {
    return veskor::tools::BuildDriver(veskor::tools::SampleLayout());
  }

  veskor::testing::ScratchFolder dir_;
};

struct ScriptCase {
  const char* what;
  std::vector<std::string> arguments;
  int exitCode;
  std::string shown;            // on standard error: the whole of it for a usage error, else a part
  int savedAs = Unchanged;      // the configuration ./IPX.COM holds afterwards
  const char* other = nullptr;  // a second driver the case names, and what it holds after
  int otherSavedAs = Unchanged;
  const char* absent = nullptr;  // a text that must not be shown
};

class ScriptCaseTest : public ScriptRun, public ::testing::WithParamInterface<ScriptCase> {};

TEST_P(ScriptCaseTest, EachEndHasItsStatusAndWritesOnlyTheDriverNamed) {
  const ScriptCase& c = GetParam();
  MakeDriver("IPX.COM");
  if (c.other != nullptr) MakeDriver(c.other);
  const BinaryRun run = RunVeskor(dir_.path(), c.arguments);
  EXPECT_EQ(run.exitCode, c.exitCode) << run.screen;
  EXPECT_EQ(run.output, "");
  if (c.exitCode == 2) {
    EXPECT_EQ(run.screen, c.shown) << "one line and the pointer to --help, no screen";
  } else {
    EXPECT_NE(run.screen.find(c.shown), std::string::npos) << run.screen;
  }
  if (c.absent != nullptr) {
    EXPECT_EQ(run.screen.find(c.absent), std::string::npos) << run.screen;
  }
  EXPECT_EQ(ReadBytes(dir_ / "IPX.COM"), Expected(c.savedAs));
  if (c.other != nullptr) {
    EXPECT_EQ(ReadBytes(dir_ / c.other), Expected(c.otherSavedAs));
  }
}

std::string Refused(const std::string& line) {
  return "veskor: " + line + "\nTry 'veskor --help'.\n";
}

std::vector<ScriptCase> ScriptCases() {
  std::vector<ScriptCase> cases = {
      {"Saved", {"3"}, 0, "Saving IPX...Saved!", 3},
      {"UsageAsked", {"?"}, 0, "Usage: VESKOR"},
      {"NoKeyboardEndsAsEsc", {}, 1, "Press [ESC] to"},
      {"NamedFileMissing",
       {"NOPE.COM", "3"},
       1,
       "Checking: NOPE.COM = ERROR: Path not found\nUsage: VESKOR",
       Unchanged,
       nullptr,
       Unchanged,
       "Checking: IPX.COM"},
      {"MistypedFolder",
       {"NTE/", "3"},
       1,
       "IPX NOT reconfigured!!!",
       Unchanged,
       nullptr,
       Unchanged,
       "Checking: IPX.COM"},
      {"ASecondNameIsNotTriedEither",
       {"NOPE.COM", "IPX.COM", "3"},
       1,
       "Checking: NOPE.COM = ERROR: Path not found",
       Unchanged,
       nullptr,
       Unchanged,
       "Checking: IPX.COM"},
      {"DashAndADigitIsAChoice", {"-1", "3"}, 1, "Press [ESC] to"},
      {"EndOfOptionsBeforeAFileName",
       {"--", "-odd.com", "3"},
       0,
       "Checking: -odd.com = Found",
       Unchanged,
       "-odd.com",
       3},
      {"EndOfOptionsBeforeAChoice", {"--", "2"}, 0, "Saving IPX...Saved!", 2},
      {"HelpAfterTheEndOfOptionsIsAName",
       {"--", "--help", "3"},
       1,
       "Checking: --help.COM = ERROR: Path not found"},
      {"UnknownOptionWithAnImage",
       {"-i", "missing.img", "--dry-run", "3"},
       2,
       Refused("unknown option '--dry-run'")},
      {"PartitionTwice",
       {"-i", "missing.img", "--partition", "63", "--partition", "63"},
       2,
       Refused("--partition was given twice")},
      {"PartitionOutOfRange",
       {"-i", "missing.img", "--partition", "0"},
       2,
       Refused("--partition takes one partition number from 1 to 255, not '0'")},
      {"NullWithoutFind", {"--null", "3"}, 2, Refused("--null goes with --find")},
  };
  // The options a new user tries first: each would have saved 3 into ./IPX.COM.
  struct Unknown {
    const char* what;
    const char* option;
  };
  for (const Unknown& u : {Unknown{"DryRun", "--dry-run"}, Unknown{"ShortN", "-n"},
                           Unknown{"Verbose", "--verbose"}, Unknown{"ShortQ", "-q"},
                           Unknown{"Json", "--json"}, Unknown{"FindWithAValue", "--find=tree"}}) {
    cases.push_back(
        {u.what, {u.option, "3"}, 2, Refused(std::string("unknown option '") + u.option + "'")});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Table, ScriptCaseTest, ::testing::ValuesIn(ScriptCases()), NamedByWhat());

// A disk image named as the driver: the run says what it is and how to reach the driver
// inside, and writes nothing.
struct DiskImageCase {
  const char* what;
  const char* make;   // the shell command that makes disk.img
  const char* shown;  // the run's own refusal on the screen
};

class DiskImageTest : public ScriptRun, public ::testing::WithParamInterface<DiskImageCase> {};

TEST_P(DiskImageTest, ADiskImageGivenAsTheDriverIsToldToUseImage) {
  const DiskImageCase& c = GetParam();
  MakeDriver("IPX.COM");
  Tool("/bin/sh", {"-c", std::string("PATH=$PATH:/usr/sbin:/sbin; ") + c.make});
  const std::vector<uint8_t> before = ReadBytes(dir_ / "disk.img");
  const BinaryRun run = RunVeskor(dir_.path(), {"disk.img", "3"});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_NE(run.screen.find(c.shown), std::string::npos) << run.screen;
  const std::string told =
      "veskor: disk.img looks like a disk image; to reconfigure a driver inside it, use: veskor "
      "-i disk.img [path][filename[.COM]] [choice]\n";
  ASSERT_GE(run.screen.size(), told.size());
  EXPECT_EQ(run.screen.substr(run.screen.size() - told.size()), told) << run.screen;
  EXPECT_EQ(ReadBytes(dir_ / "disk.img"), before);
  EXPECT_EQ(ReadBytes(dir_ / "IPX.COM"), Expected(Unchanged));
}

INSTANTIATE_TEST_SUITE_P(
    Table, DiskImageTest,
    ::testing::Values(
        DiskImageCase{"Floppy",
                      "mkfs.fat -C disk.img 1440 >/dev/null && mcopy -i disk.img IPX.COM ::",
                      "This IPX is too large for VESKOR"},
        DiskImageCase{"SmallerThanADriverMayBe", "mkfs.fat -C -s 1 -r 16 disk.img 48 >/dev/null",
                      "This IPX isn't for one of these cards!!!"},
        DiskImageCase{"PartitionTable",
                      "truncate -s 8M disk.img && echo 'start=2048, type=6' | sfdisk -q disk.img",
                      "This IPX is too large for VESKOR"}),
    NamedByWhat());

// A driver that is not an image keeps the run's own refusal and its status.
TEST_F(ScriptRun, AFileThatIsNoDriverNorImageIsRefusedWithStatus1) {
  MakeDriver("IPX.COM");
  WriteBytes(dir_ / "NOTE.TXT", std::vector<uint8_t>(3000, 'x'));
  const BinaryRun run = RunVeskor(dir_.path(), {"NOTE.TXT", "3"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.screen.find("This IPX isn't for one of these cards!!!"), std::string::npos);
  EXPECT_EQ(run.screen.find("looks like a disk image"), std::string::npos) << run.screen;
}

// A save whose flush fails after its write may have reconfigured the driver: the run says
// so and its status is 3, not the 1 of a driver known to be as it was.
TEST_F(ScriptRun, AFailureAfterTheWriteEndsWithStatus3) {
  MakeDriver("IPX.COM");
  const BinaryRun run =
      RunBinary("/usr/bin/env", dir_.path(),
                {std::string("LD_PRELOAD=") + VESKOR_FAIL_FSYNC_SHIM, VESKOR, "3"});
  EXPECT_EQ(run.exitCode, 3) << run.screen;
  EXPECT_NE(run.screen.find("IPX may be reconfigured!"), std::string::npos) << run.screen;
  // The byte went out before the flush failed.
  EXPECT_EQ(ReadBytes(dir_ / "IPX.COM"), Expected(3));
}

// Inside an image, a mistyped folder leads to no other driver of the image either.
TEST_F(ScriptRun, AMistypedFolderInAnImageChangesNothing) {
  MakeDriver("IPX.COM");
  Tool("mkfs.fat", {"-C", "a.img", "1440"});
  Tool("mmd", {"-i", "a.img", "::NET"});
  Tool("mcopy", {"-i", "a.img", "IPX.COM", "::"});
  Tool("mcopy", {"-i", "a.img", "IPX.COM", "::NET/"});
  const std::vector<uint8_t> before = ReadBytes(dir_ / "a.img");
  const BinaryRun run = RunVeskor(dir_.path(), {"-i", "a.img", "NTE/", "3"});
  EXPECT_EQ(run.exitCode, 1) << run.screen;
  EXPECT_NE(run.screen.find("IPX NOT reconfigured!!!"), std::string::npos) << run.screen;
  EXPECT_EQ(run.screen.find("Checking: IPX.COM"), std::string::npos) << run.screen;
  EXPECT_EQ(ReadBytes(dir_ / "a.img"), before);
  EXPECT_EQ(ReadBytes(dir_ / "IPX.COM"), Expected(Unchanged));

  // With no file named, the image's root IPX.COM is the one.
  const BinaryRun root = RunVeskor(dir_.path(), {"-i", "a.img", "2"});
  EXPECT_EQ(root.exitCode, 0) << root.screen;
}

}  // namespace

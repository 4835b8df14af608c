// The real veskor program with no terminal, on drivers in a scratch folder: a
// choice on the command line changes exactly the one byte, and every abort
// leaves the file alone.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "driver_builder.hpp"
#include "support/host_run.hpp"
#include "support/table_test.hpp"

namespace {

using veskor::testing::BinaryRun;
using veskor::testing::NamedByWhat;
using veskor::testing::ReadBytes;
using veskor::testing::RunBinary;
using veskor::testing::RunVeskor;
using veskor::testing::WriteBytes;

class VeskorBinary : public ::testing::Test {
 protected:
  // gtest builds a new fixture object for each test and each table row, so no file of one run is
  // there for the next. MakerTest counts on the folder starting empty.
  veskor::testing::ScratchFolder dir_;
};

TEST_F(VeskorBinary, ChoiceOnTheCommandLineChangesExactlyTheOneByte) {
  veskor::tools::DriverLayout layout = veskor::tools::SampleLayout();
  // resize keeps the sample's own descriptions and fills up with this text, so that 0 to 15 are
  // all choices the driver offers.
  layout.descriptions.resize(16, "IRQ 7, I/O Base 2A0h");
  const veskor::tools::BuiltDriver driver = veskor::tools::BuildDriver(layout);
  for (int n = 0; n < 16; ++n) {
    // Written afresh each round, so that each result is a single save away from the same bytes.
    // Choice 1 is already the sample's current one, yet the run must still report a save.
    WriteBytes(dir_ / "IPX.COM", driver.bytes);
    const BinaryRun outcome = RunVeskor(dir_.path(), {std::to_string(n)});
    EXPECT_EQ(outcome.exitCode, 0) << n;
    EXPECT_EQ(outcome.output, "") << "nothing goes to standard output";
    EXPECT_NE(outcome.screen.find("Saving IPX...Saved!"), std::string::npos) << outcome.screen;
    EXPECT_EQ(ReadBytes(dir_ / "IPX.COM"), driver.SavedWith(static_cast<uint8_t>(n))) << n;
  }
}

std::vector<uint8_t> SampleBytes() {
  return veskor::tools::BuildDriver(veskor::tools::SampleLayout()).bytes;
}

struct AbortCase {
  const char* what;
  std::vector<uint8_t> bytes;  // IPX.COM's, none for no file
  std::vector<std::string> arguments;
  const char* shown;
  int exitCode;  // 2 for a usage error, 1 for every other end without a change
};

std::vector<AbortCase> AbortCases() {
  using veskor::tools::BuildDriver;
  using veskor::tools::DriverLayout;
  DriverLayout single = veskor::tools::SampleLayout();
  // With one description left, even choice 0, which exists, must be refused.
  single.descriptions.resize(1);
  DriverLayout large = veskor::tools::SampleLayout();
  // One byte more than 61439, the largest size find_test.cpp expects to be taken.
  large.padTo = 61440;
  // Far below the size limit, so the refusal has to come from the content.
  std::vector<uint8_t> notADriver(4000, 0x90);
  // The last row gives no choice, so the run gets as far as its prompt and must end there with 1.
  return {
      {"Usage", SampleBytes(), {"?"}, "Usage: VESKOR", 0},
      {"Missing", {}, {"NOPE.COM"}, "Checking: NOPE.COM = ERROR: Path not found", 1},
      {"Single", BuildDriver(single).bytes, {"0"}, "has only one configuration", 1},
      {"NotADriver", notADriver, {"1"}, "This IPX isn't for one of these cards!!!", 1},
      {"TooLarge", BuildDriver(large).bytes, {"1"}, "This IPX is too large for VESKOR 1.2!!!", 1},
      {"NoKeyboard", SampleBytes(), {}, "Press [ESC] to", 1},
  };
}

class AbortTest : public VeskorBinary, public ::testing::WithParamInterface<AbortCase> {};

TEST_P(AbortTest, EveryAbortLeavesTheFileAsItWas) {
  const AbortCase& c = GetParam();
  if (!c.bytes.empty()) WriteBytes(dir_ / "IPX.COM", c.bytes);
  // In the Missing row no file exists at this read, so the test needs ReadBytes to return even
  // then.
  const std::vector<uint8_t> before = ReadBytes(dir_ / "IPX.COM");
  const BinaryRun outcome = RunVeskor(dir_.path(), c.arguments);
  EXPECT_EQ(outcome.exitCode, c.exitCode);
  EXPECT_EQ(outcome.output, "");
  EXPECT_NE(outcome.screen.find(c.shown), std::string::npos) << outcome.screen;
  EXPECT_EQ(ReadBytes(dir_ / "IPX.COM"), before);
}

INSTANTIATE_TEST_SUITE_P(Table, AbortTest, ::testing::ValuesIn(AbortCases()), NamedByWhat());

struct MakerCase {
  const char* what;
  std::vector<std::string> arguments;
  int exitCode;
  const char* output;   // the start of standard output
  const char* written;  // the one file in the folder afterwards, or none
};

class MakerTest : public VeskorBinary, public ::testing::WithParamInterface<MakerCase> {};

TEST_P(MakerTest, TheSampleDriverMakerAnswersHelpAndWritesOnlyWhatItIsAsked) {
  const MakerCase& c = GetParam();
  const BinaryRun outcome = RunBinary(MAKE_SAMPLE_DRIVER, dir_.path(), c.arguments);
  EXPECT_EQ(outcome.exitCode, c.exitCode);
  // An empty start would match any output, so rows that expect silence compare the whole text.
  if (*c.output == '\0') {
    EXPECT_EQ(outcome.output, "");
  } else {
    // rfind limited to position 0 gives 0 for a match at the very start and npos otherwise; text
    // after the usage line is allowed.
    EXPECT_EQ(outcome.output.rfind(c.output, 0), 0u) << outcome.output;
  }
  // Help that was asked for goes to standard output; a wrong number of paths puts the usage on the
  // screen instead.
  if (c.exitCode == 2) {
    EXPECT_NE(outcome.screen.find("usage:"), std::string::npos);
  }
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
    names.push_back(entry.path().filename());
  // directory_iterator promises no order, which does not matter while a row expects at most one
  // name. Any extra file fails the comparison.
  EXPECT_EQ(names, c.written ? std::vector<std::string>{c.written} : std::vector<std::string>{});
  if (c.written) {
    EXPECT_EQ(ReadBytes(dir_ / c.written), SampleBytes());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, MakerTest,
    ::testing::Values(
        MakerCase{"LongHelp", {"--help"}, 0, "usage: make_sample_driver PATH\n", nullptr},
        MakerCase{"ShortHelp", {"-h"}, 0, "usage: make_sample_driver PATH\n", nullptr},
        MakerCase{"NoPath", {}, 2, "", nullptr}, MakerCase{"TwoPaths", {"a", "b"}, 2, "", nullptr},
        MakerCase{"OnePath", {"IPX.COM"}, 0, "", "IPX.COM"}),
    NamedByWhat());

// An answer to --help or --version that cannot be written is reported, not
// taken as given.
TEST(VeskorOptions, AnAnswerThatCannotBeWrittenEndsWithExitCode1) {
  // On Linux every write to /dev/full fails with ENOSPC, which stands in for a full disk.
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full here";
  veskor::testing::ScratchFolder folder;
  for (const char* option : {"--help", "--version"}) {
    // The shell redirects standard output alone, so the error message still arrives in
    // outcome.screen.
    const BinaryRun outcome = RunBinary("/bin/sh", folder.path(),
                                        {"-c", std::string(VESKOR) + " " + option + " >/dev/full"});
    EXPECT_EQ(outcome.exitCode, 1) << option;
    EXPECT_NE(outcome.screen.find("veskor: standard output: "), std::string::npos)
        << option << ": " << outcome.screen;
  }
}

}  // namespace

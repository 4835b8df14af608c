// The real veskor program with no terminal, on drivers in a scratch folder: a choice on
// the command line changes exactly the one byte, and every abort leaves the file alone.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "driver_builder.hpp"
#include "support/host_run.hpp"

namespace {

using veskor::testing::BinaryRun;
using veskor::testing::ReadBytes;
using veskor::testing::RunBinary;
using veskor::testing::RunVeskor;
using veskor::testing::WriteBytes;

class VeskorBinary : public ::testing::Test {
 protected:
  veskor::testing::ScratchFolder dir_;
};

TEST_F(VeskorBinary, ChoiceOnTheCommandLineChangesExactlyTheOneByte) {
  veskor::tools::DriverLayout layout = veskor::tools::SampleLayout();
  layout.descriptions.resize(16, "IRQ 7, I/O Base 2A0h");
  const veskor::tools::BuiltDriver driver = veskor::tools::BuildDriver(layout);
  for (int n = 0; n < 16; ++n) {
    WriteBytes(dir_ / "IPX.COM", driver.bytes);
    const BinaryRun outcome = RunVeskor(dir_.path(), {std::to_string(n)});
    EXPECT_EQ(outcome.exitCode, 0) << n;
    EXPECT_EQ(outcome.output, "") << "nothing goes to standard output";
    EXPECT_NE(outcome.screen.find("Saving IPX...Saved!"), std::string::npos) << outcome.screen;
    EXPECT_EQ(ReadBytes(dir_ / "IPX.COM"), driver.SavedWith(static_cast<uint8_t>(n))) << n;
  }
}

TEST_F(VeskorBinary, EveryAbortLeavesTheFileAsItWas) {
  using veskor::tools::BuildDriver;
  using veskor::tools::DriverLayout;
  DriverLayout single = veskor::tools::SampleLayout();
  single.descriptions.resize(1);
  DriverLayout large = veskor::tools::SampleLayout();
  large.padTo = 61440;
  std::vector<uint8_t> notADriver(4000, 0x90);

  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
    std::vector<std::string> arguments;
    const char* shown;
  } cases[] = {
      {"usage", BuildDriver(veskor::tools::SampleLayout()).bytes, {"?"}, "Usage: VESKOR"},
      {"missing", {}, {"NOPE.COM"}, "Checking: NOPE.COM = ERROR: Path not found"},
      {"single", BuildDriver(single).bytes, {"0"}, "has only one configuration"},
      {"not a driver", notADriver, {"1"}, "This IPX isn't for one of these cards!!!"},
      {"too large", BuildDriver(large).bytes, {"1"}, "This IPX is too large for VESKOR 1.2!!!"},
      {"no keyboard", BuildDriver(veskor::tools::SampleLayout()).bytes, {}, "Press [ESC] to"},
  };
  for (const auto& c : cases) {
    unlink((dir_ / "IPX.COM").c_str());
    if (!c.bytes.empty() || std::string(c.what) != "missing") WriteBytes(dir_ / "IPX.COM", c.bytes);
    const std::vector<uint8_t> before = ReadBytes(dir_ / "IPX.COM");
    const BinaryRun outcome = RunVeskor(dir_.path(), c.arguments);
    EXPECT_EQ(outcome.exitCode, 0) << c.what;
    EXPECT_EQ(outcome.output, "") << c.what;
    EXPECT_NE(outcome.screen.find(c.shown), std::string::npos) << c.what << "\n" << outcome.screen;
    EXPECT_EQ(ReadBytes(dir_ / "IPX.COM"), before) << c.what;
  }
}

TEST_F(VeskorBinary, TheSampleDriverMakerAnswersHelpAndWritesOnlyWhatItIsAsked) {
  const struct {
    std::vector<std::string> arguments;
    int exitCode;
    const char* output;   // the start of standard output
    const char* written;  // the one file in the folder afterwards, or none
  } cases[] = {
      {{"--help"}, 0, "usage: make_sample_driver PATH\n", nullptr},
      {{"-h"}, 0, "usage: make_sample_driver PATH\n", nullptr},
      {{}, 2, "", nullptr},
      {{"a", "b"}, 2, "", nullptr},
      {{"IPX.COM"}, 0, "", "IPX.COM"},
  };
  for (const auto& c : cases) {
    const std::string what = c.arguments.empty() ? "none" : c.arguments.front();
    std::filesystem::remove_all(dir_ / "IPX.COM");
    const BinaryRun outcome = RunBinary(MAKE_SAMPLE_DRIVER, dir_.path(), c.arguments);
    EXPECT_EQ(outcome.exitCode, c.exitCode) << what;
    if (*c.output == '\0') {
      EXPECT_EQ(outcome.output, "") << what;
    } else {
      EXPECT_EQ(outcome.output.rfind(c.output, 0), 0u) << what << ": " << outcome.output;
    }
    if (c.exitCode == 2) {
      EXPECT_NE(outcome.screen.find("usage:"), std::string::npos) << what;
    }
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
      names.push_back(entry.path().filename());
    EXPECT_EQ(names, c.written ? std::vector<std::string>{c.written} : std::vector<std::string>{})
        << what;
  }
  EXPECT_EQ(ReadBytes(dir_ / "IPX.COM"),
            veskor::tools::BuildDriver(veskor::tools::SampleLayout()).bytes);
}

// An answer to --help or --version that cannot be written is reported, not taken as given.
TEST(VeskorOptions, AnAnswerThatCannotBeWrittenEndsWithExitCode1) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full here";
  veskor::testing::ScratchFolder folder;
  for (const char* option : {"--help", "--version"}) {
    const BinaryRun outcome = RunBinary("/bin/sh", folder.path(),
                                        {"-c", std::string(VESKOR) + " " + option + " >/dev/full"});
    EXPECT_EQ(outcome.exitCode, 1) << option;
    EXPECT_NE(outcome.screen.find("veskor: standard output: "), std::string::npos)
        << option << ": " << outcome.screen;
  }
}

}  // namespace

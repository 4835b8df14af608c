// Helpers of the unit suite: screens as readable rows, expected screens built from the
// rows a run writes, and a fixture that runs the whole program on one driver in memory.
#pragma once

#include <gtest/gtest.h>
#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "support/expected_rows.hpp"
#include "support/memory_platform.hpp"
#include "tools/driver_builder.hpp"

namespace veskor::testing {

std::string Repeat(const std::string& s, int times);
// s filled up with spaces to width characters.
std::string Pad(const std::string& s, size_t width);

// The screen's 25 rows in UTF-8, trailing blanks dropped. The frame characters show as
// their glyphs; any other byte outside printable ASCII shows as \xNN, so that a stray
// control or box character is visible in a failure.
Rows Utf8Rows(const Screen& screen);

// The frame lines of the configuration screen, from column 1 to the frame's right side.
// These and the list rows take their columns from list_layout, whose values one test
// holds to the screen's own description.
std::string FrameTop();
std::string FrameBottom();
// A list row of the configuration screen: left is what stands in the panel's columns.
std::string ListRow(const std::string& left, int k, const std::string& description, bool marked);
// The foreground colours of such a list row, one hex digit a column, all 80 columns.
std::string ListRowColours(bool red);
std::string WhiteRow();

// Every cell of the screen in white on blue.
::testing::AssertionResult AllWhiteOnBlue(const Screen& screen);
// Every cell has the blue background and no blink.
::testing::AssertionResult AllOnBlue(const Screen& screen);

// Compares the whole screen (characters of all 25 rows), the cursor and its visibility.
void ExpectScreen(const Screen& screen, const Rows& expected, int column, int row,
                  bool visible = true);

// Runs body on a console and returns the exit code that a break ended it with, or -1
// when it returned normally.
template <class Body>
int BreakCodeOf(Body&& body) {
  try {
    body();
  } catch (const BreakEnded& ended) {
    return ended.code;
  }
  return -1;
}

// An image holding exactly these bytes as the loaded ones.
std::unique_ptr<DriverImage> ImageOf(const std::vector<uint8_t>& bytes);
std::vector<uint8_t> Bytes(const std::string& s);

// The whole program on the in-memory platform, with one driver file.
class RunFixture : public ::testing::Test {
 protected:
  // A run that starts afresh: a new console, files and run objects, nothing installed.
  // Every test of a run starts from this fixture; a table of runs calls it per case.
  void FreshRun() { run = std::make_unique<MemoryRun>(); }
  // A fresh run with the installed driver back in place, as it was installed.
  void Restart() {
    FreshRun();
    Install(original);
  }
  void Install(const tools::BuiltDriver& driver, const std::string& name = "IPX.COM");
  void Install(const std::vector<uint8_t>& bytes, const std::string& name = "IPX.COM");
  RunResult Run(const std::vector<std::string>& arguments) { return run->Run(arguments); }
  void Fail(int request, uint16_t code, std::optional<uint16_t> count = std::nullopt);
  void PushKeys(std::initializer_list<int> codes) { run->io.keyboard.Push(codes); }

  const std::vector<uint8_t>& FileBytes(const std::string& name = "IPX.COM") {
    return run->files.files[name];
  }
  // The installed file with byte offset set to value.
  std::vector<uint8_t> Changed(size_t offset, uint8_t value) const;
  // The requests of the run, as letters: O open, C the save's open, R read, W write,
  // X close.
  std::string Requests() const;
  bool AnyCreateOrWrite() const;

  std::unique_ptr<MemoryRun> run = std::make_unique<MemoryRun>();
  std::vector<uint8_t> original;
  tools::BuiltDriver driver;
};

}  // namespace veskor::testing

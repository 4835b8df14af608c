// The run as a whole: a valid choice on the command line reconfigures without a screen,
// an unusable one brings the screen up, and Ctrl-Break ends a run without touching the
// driver.
#include <gtest/gtest.h>

#include "support/keys.hpp"
#include "unit_support.hpp"

namespace veskor::testing {
namespace {

class RunSequenceTest : public RunFixture {
 protected:
  void SetUp() override { Install(tools::BuildDriver(tools::SampleLayout())); }
};

TEST_F(RunSequenceTest, EveryValidChoiceChangesExactlyTheStoredByte) {
  for (uint8_t choice = 0; choice < 4; ++choice) {
    SCOPED_TRACE(int{choice});
    Restart();
    const RunResult result = Run({std::to_string(choice), "IPX.COM"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(FileBytes(), Changed(driver.ChoiceOffset(), choice));
    EXPECT_EQ(Requests(), "OXORXCWX");
    EXPECT_EQ(run->io.keyboard.keysRead, 0);  // no screen, no key read
    EXPECT_EQ(Utf8Rows(result.screen)[6], "");
  }
}

TEST_F(RunSequenceTest, ChoiceEqualToTheStoredOneIsStillWrittenBack) {
  const RunResult result = Run({"IPX.COM", "1"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(Requests(), "OXORXCWX");
  EXPECT_EQ(FileBytes(), original);
}

TEST_F(RunSequenceTest, NoValidChoiceBringsUpTheScreen) {
  tools::DriverLayout layout = tools::SampleLayout();
  layout.descriptions.pop_back();  // three configurations
  Install(tools::BuildDriver(layout));
  const std::vector<std::vector<std::string>> commandLines = {
      {"IPX.COM"}, {"IPX.COM", "3"}, {"IPX.COM", "-1"}, {"IPX.COM", "/5"}};
  for (const std::vector<std::string>& arguments : commandLines) {
    SCOPED_TRACE(arguments.back());
    Restart();
    const RunResult result = Run(arguments);
    EXPECT_TRUE(result.outOfKeys);
    EXPECT_EQ(Utf8Rows(result.screen)[6], FrameTop());
    EXPECT_FALSE(AnyCreateOrWrite());
  }
  // With three configurations, 2 is valid.
  Restart();
  const RunResult result = Run({"IPX.COM", "2"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(FileBytes(), Changed(driver.ChoiceOffset(), 2));
}

TEST_F(RunSequenceTest, CountZeroAlwaysBringsUpTheScreen) {
  tools::DriverLayout layout;
  layout.count = 0;
  Install(tools::BuildDriver(layout));
  const RunResult result = Run({"IPX.COM", "0"});
  EXPECT_TRUE(result.outOfKeys);
  EXPECT_EQ(Utf8Rows(result.screen)[24], Repeat(" ", 12) +
                                             "Use the arrow keys to change the hardware "
                                             "configuration.");
}

TEST_F(RunSequenceTest, CtrlBreakInTheListEndsWith255AndLeavesTheDriver) {
  PushKeys({keys::Esc, keys::Down, keys::Esc, keys::Down, keys::Enter});
  run->io.keyboard.BreakAfter(2);  // after the first Down
  const RunResult result = Run({"IPX.COM"});
  EXPECT_EQ(result.exitCode, 255);
  EXPECT_TRUE(run->io.keyboard.keys.empty());  // the keys still waiting are dropped
  EXPECT_EQ(Requests(), "OXORX");
  EXPECT_EQ(FileBytes(), original);
  EXPECT_TRUE(result.screen.cursorVisible);
  // "^C" where the highlight's drawing left the cursor, then a line end.
  const Rows rows = Utf8Rows(result.screen);
  EXPECT_EQ(rows[9].substr(rows[9].size() - 3), "]^C");
  EXPECT_EQ(result.screen.cursor.column, 1);
  EXPECT_EQ(result.screen.cursor.row, 12);
}

TEST_F(RunSequenceTest, CtrlBreakBeforeTheFirstWriteEndsBeforeAnyFileRequest) {
  run->io.keyboard.breakPending = true;
  const RunResult result = Run({"IPX.COM", "2"});
  EXPECT_EQ(result.exitCode, 255);
  EXPECT_EQ(Requests(), "");
  EXPECT_EQ(Utf8Rows(result.screen)[0], "^C");
  EXPECT_EQ(FileBytes(), original);
  EXPECT_TRUE(result.screen.cursorVisible);
}

}  // namespace
}  // namespace veskor::testing

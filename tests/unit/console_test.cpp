// The console operations over the 80x25 screen model: wrapping, scrolling, line
// insertion, control codes, numbers, colours and Ctrl-Break.
#include <gtest/gtest.h>

#include "console/console.hpp"
#include "support/table_test.hpp"
#include "unit_support.hpp"

namespace veskor::testing {
namespace {

// Drives a Console over an in-memory screen and compares the resulting cells, text rows and cursor
// position with exact expectations. SetUp leaves a cleared screen in background 1 and foreground
// 15, so attribute 0x1F is the starting point from which the tests change a colour or move the
// cursor. Columns and rows count from 1, whereas indexing the result of Utf8Rows directly counts
// from 0. The keyboard tests first queue keys or a break on the fake keyboard, then call the
// console and look at what is left in the queue.
class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The colours come before the clear because clearing fills the cells with the colours set at
    // that moment.
    console.SetBackground(1);
    console.SetForeground(15);
    console.ClearScreen();
  }
  const Screen& screen() const { return console.Model(); }
  Cell At(int column, int row) const {
    return screen().At({.column = static_cast<uint8_t>(column), .row = static_cast<uint8_t>(row)});
  }
  void ExpectCursor(int column, int row) const {
    EXPECT_EQ(screen().cursor.column, column);
    EXPECT_EQ(screen().cursor.row, row);
  }
  // Writes "row N" at the start of every row, leaving the cursor on row 25.
  void NumberRows() {
    // The longest text, "row 25", ends in column 6, so no write here wraps or scrolls.
    for (int r = 1; r <= 25; ++r) {
      console.MoveCursor({.column = 1, .row = static_cast<uint8_t>(r)});
      console.WriteText(("row " + std::to_string(r)).c_str());
    }
  }

  MemoryConsole io;
  // Refers to a member of io and so has to be declared after it: members are initialised in
  // declaration order.
  Console& console = io.console;
};

TEST_F(ConsoleTest, ClearScreenBlanksInTheCurrentColoursAndHomesTheCursor) {
  console.WriteText("something");
  console.SetBackground(4);
  console.SetForeground(14);
  console.ClearScreen();
  ExpectCursor(1, 1);
  for (int r = 1; r <= 25; ++r) {
    // 0x4E is background 4 in the high digit and foreground 14 in the low one. Cells are compared
    // one by one because the text rows carry no colours.
    for (int c = 1; c <= 80; ++c) EXPECT_EQ(At(c, r), (Cell{' ', 0x4E}));
  }
}

TEST_F(ConsoleTest, A79CharacterLineAdvancesOneRowAnd80CharactersTwo) {
  console.WriteText(std::string(79, 'a').c_str());
  ExpectCursor(80, 1);
  console.EndLine();
  ExpectCursor(1, 2);

  console.WriteText(std::string(80, 'b').c_str());
  ExpectCursor(1, 3);  // the 80th character wrapped the cursor already
  console.EndLine();
  ExpectCursor(1, 4);

  const Rows rows = Utf8Rows(screen());
  EXPECT_EQ(RowAt(rows, 1), std::string(79, 'a'));
  EXPECT_EQ(RowAt(rows, 2), std::string(80, 'b'));
  // The wrap went to row 3 and EndLine from there to row 4, so a full line leaves an empty row
  // behind it.
  EXPECT_EQ(RowAt(rows, 3), "");
}

TEST_F(ConsoleTest, EndLineErasesNothing) {
  console.WriteText("keep this");
  console.MoveCursor({.column = 1, .row = 1});
  console.EndLine();
  EXPECT_EQ(Utf8Rows(screen())[0], "keep this");
  ExpectCursor(1, 2);
}

TEST_F(ConsoleTest, LineFeedOnRow25ScrollsWithTheNewRowInTheCurrentColours) {
  NumberRows();
  // Changed after the rows are written, so 0x2F can come only from the row the scroll adds, and
  // 0x1F only from a row that moved.
  console.SetBackground(2);
  console.EndLine();
  ExpectCursor(1, 25);
  const Rows rows = Utf8Rows(screen());
  for (int r = 1; r <= 24; ++r) EXPECT_EQ(rows[r - 1], "row " + std::to_string(r + 1));
  EXPECT_EQ(RowAt(rows, 25), "");
  for (int c = 1; c <= 80; ++c) EXPECT_EQ(At(c, 25), (Cell{' ', 0x2F}));
  EXPECT_EQ(At(1, 24), (Cell{'r', 0x1F}));  // moved rows keep their own colours
}

TEST_F(ConsoleTest, WrappingFromTheLastCellScrolls) {
  NumberRows();
  console.MoveCursor({.column = 80, .row = 25});
  console.WriteChar('x');
  ExpectCursor(1, 25);
  const Rows rows = Utf8Rows(screen());
  EXPECT_EQ(RowAt(rows, 1), "row 2");
  // The x was stored in column 80 of row 25 before the scroll lifted that row to 24: 6 characters,
  // 73 blanks and the x make 80.
  EXPECT_EQ(RowAt(rows, 24), "row 25" + std::string(73, ' ') + "x");
  EXPECT_EQ(RowAt(rows, 25), "");
}

TEST_F(ConsoleTest, InsertLineMovesRowsDownAndBlanksTheCursorRow) {
  NumberRows();
  console.MoveCursor({.column = 7, .row = 3});
  console.SetBackground(5);
  console.InsertLine();
  ExpectCursor(7, 3);
  const Rows rows = Utf8Rows(screen());
  EXPECT_EQ(RowAt(rows, 1), "row 1");
  EXPECT_EQ(RowAt(rows, 2), "row 2");
  EXPECT_EQ(RowAt(rows, 3), "");
  // Rows 3 to 24 moved down by one, so row 25 now shows "row 24" and the former last row is gone.
  for (int r = 4; r <= 25; ++r) EXPECT_EQ(rows[r - 1], "row " + std::to_string(r - 1));
  for (int c = 1; c <= 80; ++c) EXPECT_EQ(At(c, 3), (Cell{' ', 0x5F}));

  // On the last row it only blanks that row.
  console.MoveCursor({.column = 1, .row = 25});
  console.InsertLine();
  EXPECT_EQ(Utf8Rows(screen())[24], "");
  // Row 24 has held "row 23" since the first insertion; finding it again shows that nothing above
  // the cursor moved.
  EXPECT_EQ(Utf8Rows(screen())[23], "row 23");
}

TEST_F(ConsoleTest, ControlCodesMoveTheCursorAndBeep) {
  console.WriteText("abc");
  console.WriteChar(8);
  console.WriteChar('X');
  EXPECT_EQ(Utf8Rows(screen())[0], "abX");  // backspace moves back, erases nothing
  console.WriteChar(13);
  ExpectCursor(1, 1);
  console.WriteChar(8);
  ExpectCursor(1, 1);  // not past column 1
  console.MoveCursor({.column = 5, .row = 1});
  console.WriteChar(10);
  ExpectCursor(5, 2);  // straight down, same column
  console.WriteChar(7);
  ExpectCursor(5, 2);
  EXPECT_EQ(io.display.beeps, 1);
  EXPECT_EQ(Utf8Rows(screen())[1], "");
}

TEST_F(ConsoleTest, EveryOtherCodeShowsItsGlyph) {
  // Codes 7, 8, 10 and 13 are left out because they act instead of showing. Tab, form feed and
  // escape (9, 12 and 27) take one cell each like a letter, so seven codes end with the cursor in
  // column 8.
  for (int code : {0, 1, 9, 12, 27, 201, 255}) console.WriteChar(static_cast<uint8_t>(code));
  const uint8_t expected[] = {0, 1, 9, 12, 27, 201, 255};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(At(i + 1, 1).character, expected[i]);
  ExpectCursor(8, 1);
}

TEST_F(ConsoleTest, MoveCursorIgnoresPositionsOffTheScreen) {
  console.MoveCursor({.column = 10, .row = 5});
  // One step outside each edge, plus the largest value a byte holds. A refused move is not
  // clamped: {81, 5} leaves column 10 and does not go to 80.
  const uint8_t offScreen[][2] = {{0, 5}, {81, 5}, {10, 0}, {10, 26}, {255, 255}};
  for (const auto& p : offScreen) {
    console.MoveCursor({.column = p[0], .row = p[1]});
    ExpectCursor(10, 5);
  }
  // The last cell is itself a valid position, and moving there does not scroll; only a write in it
  // does.
  console.MoveCursor({.column = 80, .row = 25});
  ExpectCursor(80, 25);
}

// The value and the minimum width given to WriteNumber, with the exact text expected, leading
// blanks included.
struct NumberCase {
  const char* what;
  int32_t value;
  uint8_t width;
  const char* shown;
};

class WriteNumberTest : public ConsoleTest, public ::testing::WithParamInterface<NumberCase> {};

TEST_P(WriteNumberTest, RightAlignsAndNeverCuts) {
  const NumberCase& c = GetParam();
  console.WriteNumber(c.value, c.width);
  EXPECT_EQ(RowAt(Utf8Rows(screen()), 1), std::string(c.shown));
  // The cursor follows the text, not the width: 12345 with width 2 ends in column 6, 5 with width
  // 3 in column 4.
  ExpectCursor(static_cast<int>(std::string(c.shown).size()) + 1, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Table, WriteNumberTest,
    ::testing::Values(NumberCase{"Padded", 5, 3, "  5"}, NumberCase{"Filled", 243, 3, "243"},
                      NumberCase{"Zero", 0, 2, " 0"}, NumberCase{"NoWidth", 7, 0, "7"},
                      NumberCase{"WiderThanTheWidth", 12345, 2, "12345"},
                      NumberCase{"LargestSize", 61439, 5, "61439"},
                      NumberCase{"PaddedInFive", 999, 5, "  999"},
                      NumberCase{"Negative", -29, 4, " -29"},
                      NumberCase{"NegativeWiderThanTheWidth", -528, 2, "-528"}),
    NamedByWhat());

TEST_F(ConsoleTest, ColoursOfTheWrittenCells) {
  console.SetBackground(9);  // only the low three bits count
  console.SetForeground(15);
  console.WriteChar('a');
  console.SetForeground(12);
  console.WriteChar('b');
  console.SetForeground(7);
  console.WriteChar('c');
  console.SetForeground(28);  // above 15: 28 and 15 is 12, blinking
  console.WriteChar('d');
  console.SetForeground(15);
  console.SetBackground(0);
  console.WriteChar('e');
  EXPECT_EQ(At(1, 1), (Cell{'a', 0x1F}));
  EXPECT_EQ(At(2, 1), (Cell{'b', 0x1C}));
  EXPECT_EQ(At(3, 1), (Cell{'c', 0x17}));
  // Blinking is the top bit: 0x80, 0x10 for background 1 and 0x0C for foreground 12 add up to
  // 0x9C.
  EXPECT_EQ(At(4, 1), (Cell{'d', 0x9C}));
  EXPECT_EQ(At(5, 1), (Cell{'e', 0x0F}));  // blink gone with the new foreground
}

TEST_F(ConsoleTest, KeysArriveAsCodesWithExtendedKeysAsEscapeAndScanCode) {
  io.keyboard.Push({'a'});
  io.keyboard.PushExtended(72);
  EXPECT_TRUE(console.KeyWaiting());
  EXPECT_EQ(console.NextKey(), 'a');
  EXPECT_EQ(console.NextKey(), 27);
  // The 27 was just the first half of the extended key, so its scan code still has to count as
  // waiting.
  EXPECT_TRUE(console.KeyWaiting());
  EXPECT_EQ(console.NextKey(), 72);
  EXPECT_FALSE(console.KeyWaiting());
}

TEST_F(ConsoleTest, CtrlBreakAtTheNextWriteDropsKeysAndEndsWith255) {
  console.WriteText("abc");
  io.keyboard.Push({'1', '2', keys::Enter});
  io.keyboard.breakPending = true;
  // The break takes effect before the character is stored: row 1 reads "abc^C" without an x, and
  // the cursor goes to the start of row 2.
  EXPECT_EQ(BreakCodeOf([&] { console.WriteChar('x'); }), 255);
  Rows expected = Screenful({"abc^C", ""});
  ExpectScreen(screen(), expected, 1, 2);
  EXPECT_TRUE(io.keyboard.keys.empty());
  EXPECT_FALSE(io.keyboard.breakPending);
}

TEST_F(ConsoleTest, CtrlBreakAtTheNextKeyReadDropsKeysAndEndsWith255) {
  console.SetCursorVisible(false);
  io.keyboard.Push({'1', '2', keys::Enter});
  // Lets one key through, so the first NextKey still returns '1' and the second one meets the
  // break.
  io.keyboard.BreakAfter(1);
  EXPECT_EQ(console.NextKey(), '1');
  EXPECT_EQ(BreakCodeOf([&] { console.NextKey(); }), 255);
  ExpectScreen(screen(), Screenful({"^C", ""}), 1, 2);
  EXPECT_TRUE(io.keyboard.keys.empty());
  // Still 1, because '2' and Enter were dropped without counting as keys read.
  EXPECT_EQ(io.keyboard.keysRead, 1);
}

TEST_F(ConsoleTest, CtrlBreakIsAlsoSeenWhenAskingForAWaitingKey) {
  io.keyboard.Push({'1'});
  io.keyboard.breakPending = true;
  // The break wins over the queued '1', so a loop that only polls KeyWaiting can be broken off
  // too.
  EXPECT_EQ(BreakCodeOf([&] { console.KeyWaiting(); }), 255);
  EXPECT_TRUE(io.keyboard.keys.empty());
}

}  // namespace
}  // namespace veskor::testing

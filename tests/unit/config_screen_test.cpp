// The configuration screen cell by cell, and the selection loop over it: which keys move
// the highlight, what each move repaints, what Enter saves and how Esc leaves.
#include <gtest/gtest.h>

#include <stdio.h>

#include <set>

#include "app/program.hpp"
#include "console/config_screen.hpp"
#include "console/list_layout.hpp"
#include "support/keys.hpp"
#include "support/table_test.hpp"
#include "unit_support.hpp"

namespace veskor::testing {
namespace {

using namespace keys;

// HintColumn is 13, so 12 blanks come before 56 characters of text: the line ends in column 68 and
// leaves the cursor in column 69.
const std::string Hint = Repeat(" ", list_layout::HintColumn - 1) +
                         "Use the arrow keys to change the hardware configuration.";

// The screen as the layout table describes it: the list rows in `red` with brackets and
// light red, every other list row plain.
struct Expected {
  std::string novell = "v3.02 (900131)";
  std::string card = "D-Link DE-650 Ethernet Adapter Driver v1.10";
  size_t fileSize = 0;
  int currentChoice = 0;
  std::vector<std::string> descriptions;
  std::set<int> red;

  // Builds the rows in the order frame, list, then panel. The panel texts come after the frame
  // because Beside writes them over the blanks that the frame rows have in columns 1 to 22.
  Rows Characters() const {
    using namespace list_layout;
    Rows rows(ScreenRows);
    RowAt(rows, 1) = Banner[0];
    RowAt(rows, 2) = Banner[1];
    RowAt(rows, 4) = "Novell Driver Version: " + novell;
    const std::string cardRow = "Card   Driver Version: " + card;
    // The label takes 23 of the 80 columns, so 57 characters of the card version fit on row 5 and
    // the rest goes to row 6.
    RowAt(rows, 5) = cardRow.substr(0, 80);
    if (cardRow.size() > 80) RowAt(rows, 6) = cardRow.substr(80);
    const int count = static_cast<int>(descriptions.size());
    RowAt(rows, FrameTopRow) = FrameTop();
    for (int k = 0; k < count; ++k) {
      RowAt(rows, EntryRow(k)) = ListRow("", k, descriptions[k], red.count(k) > 0);
    }
    // With no descriptions this is row 8, right below the top line and shared with the file size.
    RowAt(rows, EntryRow(count)) = FrameBottom();
    char size[8];
    // A `*` width is read from the arguments as an int, hence int{...} around the layout
    // constants. The width is a minimum: a previous choice of 255 still gets its three digits in a
    // field of 2.
    snprintf(size, sizeof size, "%*zu", int{FileSizeWidth}, fileSize);
    char previous[8];
    snprintf(previous, sizeof previous, "%*d", int{NumberWidth}, currentChoice);
    Beside(RowAt(rows, FileSizeRow), std::string("File size: ") + size + " bytes");
    Beside(RowAt(rows, PreviousChoiceRow), std::string("Previous choice: ") + previous);
    Beside(RowAt(rows, EscHintRow), "Press [ESC] to");
    Beside(RowAt(rows, EscHintRow + 1), "quit without saving.");
    Beside(RowAt(rows, EnterHintRow), "Press [ENTER] to save");
    Beside(RowAt(rows, EnterHintRow + 1), "with the new setting.");
    RowAt(rows, HintRow) = Hint;
    // The rows read from the screen come without trailing blanks, so these must too.
    for (std::string& row : rows) {
      while (!row.empty() && row.back() == ' ') row.pop_back();
    }
    return rows;
  }

  void ExpectColours(const Screen& screen) const {
    EXPECT_TRUE(AllOnBlue(screen));
    for (int row = 1; row <= ScreenRows; ++row) {
      const int k = row - list_layout::FirstListRow;
      const bool listRow = k >= 0 && k < static_cast<int>(descriptions.size());
      const std::string expected = listRow ? ListRowColours(red.count(k) > 0) : WhiteRow();
      EXPECT_EQ(ForegroundRow(screen, row), expected) << "row " << row;
    }
  }

  // Puts a left-hand text into the panel's columns of a row, whatever the frame has there.
  static void Beside(std::string& row, const std::string& left) {
    // A longer text would run into the frame. Cutting by bytes works here because the panel
    // columns hold plain blanks, one byte each; the frame's characters, three bytes each in UTF-8,
    // start behind them.
    ASSERT_LE(left.size(), size_t{list_layout::PanelWidth});
    row = left + (row.size() > left.size() ? row.substr(left.size()) : "");
  }
};

// The expected screens below take their columns and rows from the layout; this holds the
// layout itself to the screen as it is described, written out here on its own.
TEST(ListLayoutTest, PutsEveryPartWhereTheScreenHasIt) {
  using namespace list_layout;
  // The values hang together: columns 24, 25-26, 27, 28-77 and 78 lie between the frame lines at
  // 23 and 79. Entry 15 is on row 23, so the bottom line of a full list takes row 24 and leaves
  // row 25 to the hint. FileRow and SaveRow overlap the end of such a list.
  EXPECT_EQ(FrameTopRow, 7);
  EXPECT_EQ(FirstListRow, 8);
  EXPECT_EQ(EntryRow(15), 23);
  EXPECT_EQ(MaxListRows, 16);
  EXPECT_EQ(FrameLeft, 23);
  EXPECT_EQ(FrameWidth, 57);
  EXPECT_EQ(OpenMarkColumn, 24);
  EXPECT_EQ(NumberColumn, 25);
  EXPECT_EQ(NumberWidth, 2);
  EXPECT_EQ(DividerColumn, 27);
  EXPECT_EQ(TextColumn, 28);
  EXPECT_EQ(TextWidth, 50);
  EXPECT_EQ(CloseMarkColumn, 78);
  EXPECT_EQ(FrameRight, 79);
  EXPECT_EQ(PanelWidth, 22);
  EXPECT_EQ(FileSizeRow, 8);
  EXPECT_EQ(FileSizeWidth, 5);
  EXPECT_EQ(PreviousChoiceRow, 10);
  EXPECT_EQ(EscHintRow, 17);
  EXPECT_EQ(EnterHintRow, 21);
  EXPECT_EQ(HintColumn, 13);
  EXPECT_EQ(HintRow, 25);
  EXPECT_EQ(FileRow, 23);
  EXPECT_EQ(SaveRow, 24);
}

// The IRQ runs two ahead of the entry number, so that entry 15 reads IRQ 17 and a text on the
// wrong row does not match.
std::vector<std::string> Descriptions(int count) {
  std::vector<std::string> d;
  for (int k = 0; k < count; ++k) d.push_back("IRQ " + std::to_string(k + 2) + ", I/O Base 300h");
  return d;
}

// ShowConfigScreen alone, on a console set up as the run sets it up.
class ConfigScreenTest : public ::testing::Test {
 protected:
  // Has to run before ExpectedFor, which takes the file size from `built`. The result refers to
  // the console's own screen, so it shows whatever is drawn there later.
  const Screen& Show(const tools::DriverLayout& layout) {
    built = tools::BuildDriver(layout);
    image = ImageOf(built.bytes);
    ReadDriverConfig(*image, built.SignaturePos(), built.CardPos(), config);
    SetUpConsole(io.console);
    ShowConfigScreen(io.console, config, image->size);
    return io.console.Model();
  }
  Expected ExpectedFor(const tools::DriverLayout& layout) const {
    Expected e;
    e.card = layout.cardVersion;
    e.novell = layout.novellVersion;
    e.fileSize = built.bytes.size();
    e.currentChoice = layout.currentChoice;
    // The list is cut at 16 as on the screen, and the stored choice is red only if it falls on one
    // of the listed rows. layout.count is not looked at, so a test that sets it below the number
    // of descriptions must correct the result itself.
    e.descriptions = std::vector<std::string>(
        layout.descriptions.begin(),
        layout.descriptions.begin() +
            (layout.descriptions.size() < 16 ? layout.descriptions.size() : 16));
    if (layout.currentChoice < e.descriptions.size()) e.red = {layout.currentChoice};
    return e;
  }

  MemoryConsole io;
  tools::BuiltDriver built;
  std::unique_ptr<DriverImage> image;
  DriverConfig config;
};

TEST_F(ConfigScreenTest, TwoConfigurationsCellByCell) {
  tools::DriverLayout layout;
  layout.currentChoice = 1;
  const Screen& screen = Show(layout);
  const std::string size = std::to_string(built.bytes.size());
  // The rows below are written for three digits: 13 characters, the 3 digits and " bytes" make 22,
  // the width of the panel, so the frame follows at once in column 23.
  ASSERT_EQ(size.size(), 3u);
  const Rows expected = {
      "VESKOR     The Handy Dandy utility for configuring an IPX driver.     ver 1.2",
      "Copyright (C) 1991-2026 The VESKOR authors.",
      "",
      "Novell Driver Version: v3.02 (900131)",
      "Card   Driver Version: D-Link DE-650 Ethernet Adapter Driver v1.10",
      "",
      "                      ╔═══╤═══════════════════════════════════════════════════╗",
      "File size:   " + size + " bytes║  0│IRQ 3, I/O 300h                                    ║",
      "                      ║[ 1│IRQ 5, I/O 280h                                   ]║",
      "Previous choice:  1   ╚═══╧═══════════════════════════════════════════════════╝",
      "",
      "",
      "",
      "",
      "",
      "",
      "Press [ESC] to",
      "quit without saving.",
      "",
      "",
      "Press [ENTER] to save",
      "with the new setting.",
      "",
      "",
      "            Use the arrow keys to change the hardware configuration.",
  };
  ExpectScreen(screen, expected, 69, 25, false);
  // One digit a column: F is white, 7 light grey, C light red. The frame and the divider in column
  // 27 stay white, and so do the brackets on the highlighted row 9.
  EXPECT_EQ(ForegroundRow(screen, 8),
            "FFFFFFFFFFFFFFFFFFFFFFFF77F77777777777777777777777777777777777777777777777777FFF");
  EXPECT_EQ(ForegroundRow(screen, 9),
            "FFFFFFFFFFFFFFFFFFFFFFFFCCFCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCFFF");
  ExpectedFor(layout).ExpectColours(screen);
  // The same screen from the table's description of it.
  EXPECT_EQ(Utf8Rows(screen), ExpectedFor(layout).Characters());
  // Column 80 stays blank on the frame lines and list rows.
  for (uint8_t row = 7; row <= 10; ++row)
    EXPECT_EQ(screen.At({.column = 80, .row = row}).character, ' ');
  EXPECT_EQ(io.console.Attribute(), 0x1F);  // white on blue again on return
}

TEST_F(ConfigScreenTest, SixteenConfigurationsFillRows8To23) {
  tools::DriverLayout layout;
  layout.currentChoice = 15;
  layout.descriptions = Descriptions(16);
  const Screen& screen = Show(layout);
  const Rows rows = Utf8Rows(screen);
  EXPECT_EQ(RowAt(rows, 23), ListRow("", 15, "IRQ 17, I/O Base 300h", true));
  EXPECT_EQ(RowAt(rows, 24), FrameBottom());
  // Rows 17 and 22 carry a panel text and a list entry together: 8 + 9 = 17 and 8 + 14 = 22.
  EXPECT_EQ(RowAt(rows, 17), ListRow("Press [ESC] to", 9, "IRQ 11, I/O Base 300h", false));
  EXPECT_EQ(RowAt(rows, 22), ListRow("with the new setting.", 14, "IRQ 16, I/O Base 300h", false));
  EXPECT_EQ(rows, ExpectedFor(layout).Characters());
  ExpectedFor(layout).ExpectColours(screen);
  EXPECT_EQ(screen.cursor.column, 69);
  EXPECT_EQ(screen.cursor.row, 25);
}

TEST_F(ConfigScreenTest, MoreThanSixteenConfigurationsListTheFirstSixteen) {
  tools::DriverLayout layout;
  // Without the limit of 16 a count of 40 would carry the list down to row 47 and scroll the
  // banner off the 25 rows.
  layout.count = 40;
  layout.descriptions = Descriptions(20);
  const Screen& screen = Show(layout);
  EXPECT_EQ(config.count, 16);
  EXPECT_EQ(Utf8Rows(screen), ExpectedFor(layout).Characters());
  EXPECT_EQ(Utf8Rows(screen)[0], Banner[0]);  // nothing scrolled
}

TEST_F(ConfigScreenTest, CountZeroShowsTheEmptyFrame) {
  tools::DriverLayout layout;
  layout.count = 0;
  const Screen& screen = Show(layout);
  const Rows rows = Utf8Rows(screen);
  EXPECT_EQ(RowAt(rows, 7), FrameTop());
  EXPECT_EQ(RowAt(rows, 8), "File size:   " + std::to_string(built.bytes.size()) + " bytes" +
                                FrameBottom().substr(22));
  EXPECT_EQ(RowAt(rows, 10), "Previous choice:  0");
  // ExpectedFor counts the layout's two descriptions and would mark entry 0, so the list and the
  // highlight are emptied by hand.
  Expected e = ExpectedFor(layout);
  e.descriptions.clear();
  e.red.clear();
  EXPECT_EQ(rows, e.Characters());
  e.ExpectColours(screen);
}

TEST_F(ConfigScreenTest, StoredChoiceNotBelowTheCountMarksNoRow) {
  tools::DriverLayout layout;
  layout.currentChoice = 5;
  layout.descriptions = Descriptions(3);
  const Screen& screen = Show(layout);
  const Expected e = ExpectedFor(layout);
  ASSERT_TRUE(e.red.empty());
  EXPECT_EQ(Utf8Rows(screen), e.Characters());
  // Index 9 is row 10, where entry 2 stands next to the previous choice. The text has 17 + 2 = 19
  // characters, so three blanks fill the panel.
  EXPECT_EQ(Utf8Rows(screen)[9], "Previous choice:  5" + Repeat(" ", 3) + "║  2│" +
                                     Pad("IRQ 4, I/O Base 300h", 50) + " ║");
  e.ExpectColours(screen);
}

TEST_F(ConfigScreenTest, PreviousChoiceOfThreeDigitsIsShownWhole) {
  tools::DriverLayout layout;
  layout.currentChoice = 255;
  const Screen& screen = Show(layout);
  // The text takes 17 + 3 = 20 characters, so two of the frame line's 22 leading blanks remain.
  // The default layout has two entries, which puts the bottom line on this row.
  EXPECT_EQ(Utf8Rows(screen)[9], "Previous choice: 255" + FrameBottom().substr(20));
}

TEST_F(ConfigScreenTest, LongCardVersionRunsIntoRow6AndTheFrameStillStartsOnRow7) {
  // The three lengths are 57, 58 and 80. The first fills row 5 up to column 80 and must leave row
  // 6 empty, the second puts one character there and the third 23. The frame keeps row 7 in each
  // case.
  const std::string card57 = "D-Link " + std::string(50, 'c');
  for (const std::string& card : {card57, card57 + "d", "D-Link " + std::string(73, 'e')}) {
    SCOPED_TRACE(card.size());
    tools::DriverLayout layout;
    layout.cardVersion = card;
    const Screen& screen = Show(layout);
    const Rows rows = Utf8Rows(screen);
    EXPECT_EQ(RowAt(rows, 5), ("Card   Driver Version: " + card).substr(0, 80));
    EXPECT_EQ(RowAt(rows, 6), card.size() > 57 ? card.substr(57) : "");
    EXPECT_EQ(RowAt(rows, 7), FrameTop());
    EXPECT_EQ(rows, ExpectedFor(layout).Characters());
  }
}

struct FileSizeCase {
  const char* what;
  size_t size;
  const char* row8;  // nullptr: the sample's own size
};

class FileSizeTest : public ConfigScreenTest, public ::testing::WithParamInterface<FileSizeCase> {};

TEST_P(FileSizeTest, IsPaddedToFiveColumns) {
  const FileSizeCase& c = GetParam();
  tools::DriverLayout layout;
  layout.padTo = c.size;
  const Screen& screen = Show(layout);
  const std::string natural = "File size:   " + std::to_string(built.bytes.size()) + " bytes";
  const std::string row8 = c.row8 != nullptr ? c.row8 : natural;
  EXPECT_EQ(RowAt(Utf8Rows(screen), 8).substr(0, 22), row8);
  // The box character is three bytes long in UTF-8, and behind 22 plain characters it stands in
  // column 23.
  EXPECT_EQ(RowAt(Utf8Rows(screen), 8).substr(22, 3), "║");
}

INSTANTIATE_TEST_SUITE_P(
    Table, FileSizeTest,
    ::testing::Values(FileSizeCase{"TheSamplesOwn", 0, nullptr},
                      FileSizeCase{"FourDigits", 1000, "File size:  1000 bytes"},
                      FileSizeCase{"FiveDigits", 61439, "File size: 61439 bytes"}),
    NamedByWhat());

// The selection loop, in whole runs on a driver of four configurations with the second
// one stored.
class SelectionTest : public RunFixture {
 protected:
  void SetUp() override { Install(tools::BuildDriver(tools::SampleLayout())); }

  // currentChoice stays 1 whatever is highlighted: the panel shows the stored choice, not the one
  // being selected.
  Expected ScreenWith(std::set<int> red) const {
    Expected e;
    e.fileSize = original.size();
    e.currentChoice = 1;
    e.descriptions = tools::SampleLayout().descriptions;
    e.red = std::move(red);
    return e;
  }
  // Runs with these keys until they run out: the screen as the loop waits for the next.
  RunResult Waiting(std::initializer_list<int> keys) {
    Restart();
    PushKeys(keys);
    const RunResult result = Run({"IPX.COM"});
    EXPECT_TRUE(result.outOfKeys);
    return result;
  }
};

struct KeyCase {
  const char* what;
  std::vector<int> keys;  // Enter is added at the end
  uint8_t saved;
};

class SelectionKeysTest : public SelectionTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(SelectionKeysTest, EnterSavesTheHighlightedConfiguration) {
  const KeyCase& c = GetParam();
  for (int key : c.keys) PushKeys({key});
  PushKeys({Enter});
  const RunResult result = Run({"IPX.COM"});
  EXPECT_EQ(result.exitCode, 0);
  // An empty keyboard shows that the loop did not end before the last key.
  EXPECT_TRUE(run->io.keyboard.keys.empty());
  EXPECT_EQ(FileBytes(), Changed(driver.ChoiceOffset(), c.saved));
  EXPECT_TRUE(run->objects.pick.made);
  EXPECT_EQ(run->objects.pick.number, c.saved);
}

// The highlight starts on the stored 1. Esc announces an extended key and the next key is its scan
// code, so the letters H (72) and P (80) act as Up and Down. A 0 announces nothing: if it did, 0,
// 80 would move to 2. Home and PgUp start from the last row, as from entry 1 a single step up
// would end on 0 too. In the last case the second Esc takes the added Enter as its scan code.
INSTANTIATE_TEST_SUITE_P(
    Keys, SelectionKeysTest,
    ::testing::Values(
        KeyCase{"EnterAtOnceKeepsTheStored", {}, 1}, KeyCase{"Down", {Esc, Down}, 2},
        KeyCase{"Up", {Esc, Up}, 0},
        KeyCase{"DownStopsAtTheLast", {Esc, Down, Esc, Down, Esc, Down, Esc, Down}, 3},
        KeyCase{"UpStopsAtTheFirst", {Esc, Up, Esc, Up, Esc, Up}, 0}, KeyCase{"End", {Esc, End}, 3},
        KeyCase{"PgDn", {Esc, PgDn}, 3}, KeyCase{"Home", {Esc, End, Esc, Home}, 0},
        KeyCase{"PgUp", {Esc, End, Esc, PgUp}, 0}, KeyCase{"EscThenLetterHMovesUp", {Esc, 'H'}, 0},
        KeyCase{"EscThenLetterPMovesDown", {Esc, 'P'}, 2},
        KeyCase{"LeftRightAndFunctionKeysDoNothing", {Esc, Left, Esc, Right, Esc, F1, Esc, F10}, 1},
        KeyCase{"OrdinaryKeysDoNothing", {'a', '2', ' ', 0, 80, 72}, 1},
        KeyCase{"EscThenEnterSavesAtOnce", {Esc, Down, Esc}, 2}),
    NamedByWhat());

TEST_F(SelectionTest, EnterAfterAMoveSavesWithTheFileRowsBelowTheList) {
  PushKeys({Esc, Down, Enter});
  const RunResult result = Run({"IPX.COM"});
  EXPECT_EQ(result.exitCode, 0);
  Rows expected = ScreenWith({2}).Characters();
  RowAt(expected, 23) = "File: IPX.COM";
  RowAt(expected, 24) = "Saving IPX...Saved!";
  RowAt(expected, 25) = "";
  ExpectScreen(result.screen, expected, 1, 24);
  EXPECT_EQ(ForegroundRow(result.screen, 23), WhiteRow());
  EXPECT_EQ(ForegroundRow(result.screen, 24), WhiteRow());
  // CWX is what the save adds to the OXORX of a run that is left without saving.
  EXPECT_EQ(Requests(), "OXORXCWX");
}

TEST_F(SelectionTest, SaveBlanksTheThreeLastRowsEvenUnderAFullList) {
  tools::DriverLayout layout;
  layout.descriptions = Descriptions(16);
  Install(tools::BuildDriver(layout));
  PushKeys({Esc, End, Enter});
  const RunResult result = Run({"IPX.COM"});
  EXPECT_EQ(result.exitCode, 0);
  Expected e;
  e.fileSize = original.size();
  e.descriptions = layout.descriptions;
  e.red = {15};
  Rows expected = e.Characters();
  // The list's last row and the bottom line are gone with the hint line.
  RowAt(expected, 23) = "File: IPX.COM";
  RowAt(expected, 24) = "Saving IPX...Saved!";
  RowAt(expected, 25) = "";
  ExpectScreen(result.screen, expected, 1, 24);
  // Row 23 held entry 15 in light red, so the save has to set its colour back to white along with
  // the text.
  for (int row = 23; row <= 25; ++row) EXPECT_EQ(ForegroundRow(result.screen, row), WhiteRow());
  EXPECT_EQ(FileBytes(), Changed(driver.ChoiceOffset(), 15));
}

TEST_F(SelectionTest, EscAloneLeavesWithoutSaving) {
  for (const std::vector<int>& before : {std::vector<int>{}, std::vector<int>{Esc, Down}}) {
    Restart();
    for (int key : before) PushKeys({key});
    // This Esc counts as the key itself because no other key is waiting behind it; in {Esc, Down}
    // it announces the Down.
    PushKeys({Esc});
    const RunResult result = Run({"IPX.COM"});
    EXPECT_EQ(result.exitCode, 0);
    const Expected e = ScreenWith(before.empty() ? std::set<int>{1} : std::set<int>{2});
    Rows expected = e.Characters();
    RowAt(expected, 25) = "";  // the hint line is blanked
    ExpectScreen(result.screen, expected, 1, 24, true);
    e.ExpectColours(result.screen);
    EXPECT_EQ(Requests(), "OXORX");
    EXPECT_EQ(FileBytes(), original);
  }
}

TEST_F(SelectionTest, EscThenEnterReturnsFromTheLoopAndSaves) {
  // Read as an extended key with scan code 13: the loop returns, the run does not end.
  PushKeys({Esc, Enter});
  const RunResult result = Run({"IPX.COM"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(FileBytes(), original);  // the stored 1 written back unchanged
  EXPECT_EQ(Requests(), "OXORXCWX");
}

TEST_F(SelectionTest, TheScreenWaitingForTheFirstKeyHighlightsTheStoredRow) {
  const RunResult result = Waiting({});
  const Expected e = ScreenWith({1});
  // The highlight is painted through column 78, so the cursor waits in column 79, on row 8 + 1 =
  // 9.
  ExpectScreen(result.screen, e.Characters(), 79, 9, false);
  e.ExpectColours(result.screen);
}

TEST_F(SelectionTest, AMovePaintsTheNewRowThenTheOldAndNothingElse) {
  const RunResult before = Waiting({});
  // Both runs start alike, so the first `putsBefore` puts of the second run are its first paint,
  // and those from there on belong to the move.
  const size_t putsBefore = run->io.display.puts.size();
  const RunResult after = Waiting({Esc, Down});
  const Expected e = ScreenWith({2});
  // The cursor is on row 10 although the last changed cell is on row 9: the pass after the move
  // goes over the new row again and leaves the cursor behind it.
  ExpectScreen(after.screen, e.Characters(), 79, 10, false);
  e.ExpectColours(after.screen);

  // Only columns 24-78 of the two rows differ from the screen before the move.
  for (int r = 0; r < 25; ++r) {
    for (int c = 0; c < 80; ++c) {
      if ((r == 8 || r == 9) && c >= 23 && c <= 77) continue;
      EXPECT_EQ(after.screen.cells[r][c], before.screen.cells[r][c]) << r + 1 << "," << c + 1;
    }
  }
  // The new row (row 10) was painted before the old (row 9), and the pass after the move
  // repainted the new row without changing a cell.
  const std::vector<MemoryDisplay::Put>& puts = run->io.display.puts;
  ASSERT_GT(puts.size(), putsBefore);
  bool oldRowSeen = false;
  for (size_t i = putsBefore; i < puts.size(); ++i) {
    EXPECT_TRUE(puts[i].at.row == 9 || puts[i].at.row == 10) << "row " << puts[i].at.row;
    EXPECT_GE(puts[i].at.column, 24);
    EXPECT_LE(puts[i].at.column, 78);
    if (puts[i].at.row == 9) oldRowSeen = true;
    if (oldRowSeen) {
      EXPECT_EQ(puts[i].at.row, 9) << "new row painted after the old one";
    }
  }
  EXPECT_TRUE(oldRowSeen);
  EXPECT_EQ(puts.back().at.row, 9);
}

struct NoChangeCase {
  const char* what;
  std::vector<int> start;
  std::vector<int> more;
};

class NoChangeKeysTest : public SelectionTest,
                         public ::testing::WithParamInterface<NoChangeCase> {};

TEST_P(NoChangeKeysTest, LeaveEveryCellAlone) {
  const NoChangeCase& c = GetParam();
  for (int key : c.start) PushKeys({key});
  const RunResult first = Run({"IPX.COM"});
  // Taken before Restart, which begins a new run with its own list of puts.
  const size_t putsFirst = run->io.display.puts.size();

  Restart();
  for (int key : c.start) PushKeys({key});
  for (int key : c.more) PushKeys({key});
  const RunResult second = Run({"IPX.COM"});
  EXPECT_TRUE(second.outOfKeys);
  // An equal count also rules out a change that was undone again, which the finished screens would
  // not show.
  EXPECT_EQ(run->io.display.puts.size(), putsFirst) << c.more.size();
  EXPECT_EQ(Utf8Rows(second.screen), Utf8Rows(first.screen));
  for (int row = 1; row <= 25; ++row) {
    EXPECT_EQ(ForegroundRow(second.screen, row), ForegroundRow(first.screen, row));
  }
}

// The sample stores 1, which is neither edge of the list. `start` therefore moves the highlight to
// the edge first, so that the keys in `more` have nowhere to go.
INSTANTIATE_TEST_SUITE_P(
    Keys, NoChangeKeysTest,
    ::testing::Values(
        NoChangeCase{"KeysWithoutAMove", {}, {Esc, Left, Esc, Right, Esc, F1, Esc, F10, 'x', 0}},
        NoChangeCase{"UpwardsOnTheFirstRow", {Esc, Home}, {Esc, Up, Esc, PgUp, Esc, Home}},
        NoChangeCase{"DownwardsOnTheLastRow", {Esc, End}, {Esc, Down, Esc, PgDn, Esc, End}}),
    NamedByWhat());

TEST_F(SelectionTest, UnusableChoiceOnTheCommandLineStartsFromTheStoredOne) {
  // The sample has entries 0 to 3. 4, 9 and 15 are picks the command line accepts but this driver
  // does not have; -1 (value -29) and A (17) give no pick. From the stored 1 the Down leads to 2
  // in each case.
  for (const char* choice : {"4", "9", "-1", "15", "A"}) {
    SCOPED_TRACE(choice);
    Restart();
    PushKeys({Esc, Down, Enter});
    const RunResult result = Run({"IPX.COM", choice});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(FileBytes(), Changed(driver.ChoiceOffset(), 2));
  }
}

TEST_F(SelectionTest, StoredChoiceNotBelowTheCountStartsOnTheFirstRow) {
  tools::DriverLayout layout = tools::SampleLayout();
  layout.currentChoice = 9;
  Install(tools::BuildDriver(layout));
  RunResult result = Waiting({});
  Expected e = ScreenWith({0});
  // The panel still shows the stored 9, though the highlight falls back to entry 0.
  e.currentChoice = 9;
  e.fileSize = original.size();
  ExpectScreen(result.screen, e.Characters(), 79, 8, false);
  e.ExpectColours(result.screen);

  Restart();
  PushKeys({Enter});
  result = Run({"IPX.COM"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(FileBytes(), Changed(driver.ChoiceOffset(), 0));

  Restart();
  PushKeys({Esc, End, Enter});
  Run({"IPX.COM"});
  EXPECT_EQ(FileBytes(), Changed(driver.ChoiceOffset(), 3));
}

TEST_F(SelectionTest, MoreThanSixteenConfigurationsStopAtTheSixteenth) {
  tools::DriverLayout layout;
  layout.count = 20;
  layout.descriptions = Descriptions(20);
  Install(tools::BuildDriver(layout));
  // End goes to entry 15, and the Down after it has nowhere to go although the count byte says 20.
  PushKeys({Esc, End, Esc, Down, Enter});
  RunResult result = Run({"IPX.COM"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(FileBytes(), Changed(driver.ChoiceOffset(), 15));

  Restart();
  // Without Enter the run stops in the loop, so row 23 still shows the list; a save would have put
  // the file row there.
  PushKeys({Esc, End, Esc, Down});
  result = Run({"IPX.COM"});
  const Rows rows = Utf8Rows(result.screen);
  EXPECT_EQ(RowAt(rows, 23), ListRow("", 15, "IRQ 17, I/O Base 300h", true));
  EXPECT_EQ(RowAt(rows, 24), FrameBottom());
  EXPECT_EQ(ForegroundRow(result.screen, 23), ListRowColours(true));
}

TEST_F(SelectionTest, CountZeroOffersNothingAndEscLeaves) {
  tools::DriverLayout layout;
  layout.count = 0;
  Install(tools::BuildDriver(layout));
  const RunResult shown = Waiting({});
  const size_t putsShown = run->io.display.puts.size();
  EXPECT_EQ(shown.screen.cursor.column, 69);  // nothing drawn after the hint line
  EXPECT_EQ(shown.screen.cursor.row, 25);

  // The last Esc takes the Enter behind it as its scan code. With no configuration to save,
  // neither that pair nor the Enter before it ends the loop, so the run uses up its keys.
  const RunResult pressed =
      Waiting({Esc, Down, Esc, End, Esc, PgDn, Esc, Up, Esc, Home, Enter, Esc, Enter});
  EXPECT_EQ(run->io.display.puts.size(), putsShown);
  EXPECT_EQ(Utf8Rows(pressed.screen), Utf8Rows(shown.screen));
  EXPECT_FALSE(AnyCreateOrWrite());

  Restart();
  // The Enter and the Down are passed over; the last Esc has no key behind it and ends the run.
  PushKeys({Enter, Esc, Down, Esc});
  const RunResult left = Run({"IPX.COM"});
  EXPECT_EQ(left.exitCode, 0);
  Rows expected = Utf8Rows(shown.screen);
  RowAt(expected, 25) = "";
  ExpectScreen(left.screen, expected, 1, 24, true);
  EXPECT_EQ(Requests(), "OXORX");
  EXPECT_EQ(FileBytes(), original);
}

}  // namespace
}  // namespace veskor::testing

// The real veskor on a pseudo-terminal: the configuration screen against the in-memory
// console's, cell by cell; a save, an Esc, a Ctrl-C; every key form; a resize; a short
// terminal; the locale's character set and NO_COLOR; --help and --version; and the run
// without any terminal, or with one that cannot take the screen.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "console/banner.hpp"
#include "support/keys.hpp"
#include "support/table_test.hpp"
#include "terminal_fixture.hpp"

namespace veskor::testing {
namespace {

tools::DriverLayout LayoutWith(int count, uint8_t currentChoice) {
  tools::DriverLayout layout = tools::SampleLayout();
  layout.descriptions.clear();
  for (int k = 0; k < count; ++k) {
    layout.descriptions.push_back("IRQ " + std::to_string(k + 2) + ", I/O Base " +
                                  std::to_string(200 + 20 * k) + "h");
  }
  layout.currentChoice = currentChoice;
  return layout;
}

bool ShowsScreen(PtySession& session, const Screen& screen, std::string& why) {
  const bool same = session.WaitFor([&] { return ScreenDifferences(session, screen).empty(); });
  why = ScreenDifferences(session, screen);
  return same;
}

struct LayoutCase {
  const char* what;
  tools::DriverLayout layout;
};

std::vector<LayoutCase> LayoutCases() {
  tools::DriverLayout longCard = tools::SampleLayout();
  longCard.cardVersion =
      longCard.cardVersion + ", with a tail that runs on into row 6 \x80\x9b\xe1";
  return {
      {"TheSampleDriver", tools::SampleLayout()},
      // 16 configurations, the last stored.
      {"SixteenConfigurations", LayoutWith(16, 15)},
      // 2 configurations, the stored one outside the list.
      {"StoredOutsideTheList", LayoutWith(2, 5)},
      {"CardVersionLongerThanARow", longCard},
  };
}

class ConfigurationScreenTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(ConfigurationScreenTest, IsTheInMemoryConsolesCellByCell) {
  const LayoutCase& c = GetParam();
  DriverFolder driver(c.layout);
  PtySession session(InFolder(driver.folder.path()));
  std::string why;
  ASSERT_TRUE(ShowsScreen(session, MemoryScreen(driver.driver.bytes), why)) << why;
  EXPECT_FALSE(session.CursorVisible());
  EXPECT_TRUE(InRawMode(session));

  session.Type("\x1b");  // Esc alone: leave without saving
  EXPECT_TRUE(EndedWith(session.WaitExit(), 1));
  EXPECT_EQ(driver.OnDisk(), driver.driver.bytes);
  // What the run wrote stays; only the blank rows below it are handed back cleared.
  const Screen after = MemoryScreen(driver.driver.bytes, {keys::Esc});
  EXPECT_EQ(ScreenDifferences(session, after, session.Cursor().row), "");
  ExpectHandedBack(session);
  EXPECT_EQ(session.Stderr(), "");
}

INSTANTIATE_TEST_SUITE_P(TerminalRun, ConfigurationScreenTest, ::testing::ValuesIn(LayoutCases()),
                         NamedByWhat());

struct EnterCase {
  const char* what;
  std::string typed;
  std::vector<int> keys;  // the same as PC codes
  uint8_t saved;
};

class EnterTest : public ::testing::TestWithParam<EnterCase> {};

TEST_P(EnterTest, SavesTheHighlightedConfiguration) {
  const EnterCase& c = GetParam();
  DriverFolder driver(tools::SampleLayout());
  PtySession session(InFolder(driver.folder.path()));
  std::string why;
  ASSERT_TRUE(ShowsScreen(session, MemoryScreen(driver.driver.bytes), why)) << why;
  session.Type(c.typed);
  EXPECT_TRUE(EndedWith(session.WaitExit(), 0));
  EXPECT_EQ(driver.OnDisk(), driver.SavedWith(c.saved));
  const Screen after = MemoryScreen(driver.driver.bytes, c.keys);
  EXPECT_EQ(ScreenDifferences(session, after, session.Cursor().row), "");
  EXPECT_NE(session.ScreenText().find("Saving IPX...Saved!"), std::string::npos);
  // Pasted text is marked while the list is up, and no longer after the hand-back.
  const std::string& bytes = session.TerminalBytes();
  const size_t on = bytes.rfind("\x1b[?2004h");
  const size_t off = bytes.rfind("\x1b[?2004l");
  ASSERT_NE(on, std::string::npos);
  ASSERT_NE(off, std::string::npos);
  EXPECT_GT(off, on);
  ExpectHandedBack(session);
}

INSTANTIATE_TEST_SUITE_P(
    TerminalRun, EnterTest,
    ::testing::Values(
        EnterCase{"EnterAsCr", "\r", {keys::Enter}, 1},
        // A line feed (Ctrl-J, or a line end of pasted text) is no Enter: the CR after it is.
        EnterCase{"DownLfThenCr", "\x1b[B\n\r", {keys::Esc, keys::Down, 10, keys::Enter}, 2},
        // Pasted text, however it ends, is dropped whole while the list is up.
        EnterCase{"PasteWithKeysAndLineEndsThenEnter",
                  "\x1b[200~\x1b[B\x1b[Bx\r\n\x1b[201~\r",
                  {keys::Enter},
                  1},
        EnterCase{
            "DownThenTheKeypadsEnter", "\x1b[B\x1bOM", {keys::Esc, keys::Down, keys::Enter}, 2},
        // Esc and Enter together: an extended key, nothing moves.
        EnterCase{"EscAndEnterTogether", "\x1b\r", {keys::Esc, keys::Enter}, 1}),
    NamedByWhat());

TEST(TerminalRun, APasteStartWithoutItsEndLetsKeysActAgainAfterAPause) {
  DriverFolder driver(tools::SampleLayout());
  PtySession session(InFolder(driver.folder.path()));
  std::string why;
  ASSERT_TRUE(ShowsScreen(session, MemoryScreen(driver.driver.bytes), why)) << why;
  // The Down after the marker counts as pasted; once the paste has paused a while, keys
  // act again: only the second Down moves. The pause is three times the program's limit,
  // since a loaded machine may read the marker late and the limit runs from that read.
  session.Type("\x1b[200~\x1b[B");
  std::this_thread::sleep_for(std::chrono::milliseconds(3000));
  session.Type("\x1b[B\r");
  EXPECT_TRUE(EndedWith(session.WaitExit(), 0));
  EXPECT_EQ(driver.OnDisk(), driver.SavedWith(2));
}

TEST(TerminalRun, CtrlCEndsWith255LeavesTheDriverAloneAndGivesTheCursorBack) {
  DriverFolder driver(tools::SampleLayout());
  PtySession session(InFolder(driver.folder.path()));
  std::string why;
  ASSERT_TRUE(ShowsScreen(session, MemoryScreen(driver.driver.bytes), why)) << why;
  session.Type("\x03");
  EXPECT_TRUE(EndedWith(session.WaitExit(), 255));
  EXPECT_EQ(driver.OnDisk(), driver.driver.bytes);
  // "^C" and a line end at the cursor; the hand-back goes below the hint line on the last
  // row, so the terminal scrolls one line.
  const Screen after = ScrolledUp(MemoryScreen(driver.driver.bytes, {}, {}, true));
  EXPECT_EQ(ScreenDifferences(session, after, session.Cursor().row), "");
  EXPECT_NE(session.ScreenText().find("^C"), std::string::npos);
  ExpectHandedBack(session);
}

TEST(TerminalRun, EveryKeyFormActsAsItsPcKey) {
  struct Form {
    const char* bytes;
    uint8_t scanCode;  // the key it must be read as; 0 for one that changes nothing
  };
  // Families: xterm normal and application mode, xterm modifiers, VT220, rxvt, Linux
  // console; an Esc typed together with a letter; unknown sequences.
  const Form forms[] = {
      {"\x1b[A", 72},
      {"\x1b[B", 80},
      {"\x1bOA", 72},
      {"\x1bOB", 80},
      {"\x1b[1;5A", 72},
      {"\x1b[1;2B", 80},
      {"\x1bO5A", 72},
      {"\x1b[b", 80},
      {"\x1bOa", 72},
      {"\x1b\x1b[B", 80},
      {"\x1b[H", 71},
      {"\x1b[F", 79},
      {"\x1bOH", 71},
      {"\x1bOF", 79},
      {"\x1b[1~", 71},
      {"\x1b[4~", 79},
      {"\x1b[7~", 71},
      {"\x1b[8~", 79},
      {"\x1b[1;5H", 71},
      {"\x1b[8$", 79},
      {"\x1b[7^", 71},
      {"\x1b[6~", 81},
      {"\x1b[5~", 73},
      {"\x1b[6;5~", 81},
      {"\x1b[5^", 73},
      {"\x1b[6@", 81},
      {"\x1b[5$", 73},
      {"\x1b[C", 77},
      {"\x1b[D", 75},
      {"\x1bOC", 77},
      {"\x1bOD", 75},
      {"\x1b[1;5D", 75},
      {"\x1b[c", 77},
      {"\x1b[2~", 82},
      {"\x1b[3~", 83},
      {"\x1b[3;5~", 83},
      {"\x1b[2$", 82},
      {"\x1bOP", 59},
      {"\x1bOQ", 60},
      {"\x1bOR", 61},
      {"\x1bOS", 62},
      {"\x1b[11~", 59},
      {"\x1b[15~", 63},
      {"\x1b[17~", 64},
      {"\x1b[18~", 65},
      {"\x1b[19~", 66},
      {"\x1b[20~", 67},
      {"\x1b[21~", 68},
      {"\x1b[[A", 59},
      {"\x1b[[E", 63},
      {"\x1b[1;2P", 59},
      {"\x1b[15;2~", 63},
      {"\x1b[23~", 0},
      {"\x1b[24~", 0},
      {"\x1b[Z", 0},
      {"\x1b[E", 0},
      {"\x1b[<0;5;5M", 0},
      {"\x1b[200~\x1b[201~", 0},  // an empty paste
      // Esc and a letter typed together: an extended key whose scan code is the letter.
      {"\x1bH", 72},
      {"\x1bP", 80},
      {"\x1bG", 71},
      {"\x1bQ", 81},
      {"\x1bI", 73},
      // Esc and "O" with nothing after: settled after the Esc time-out, read as End (79).
      {"\x1bO", 79},
  };
  const int count = 12;
  int position = 5;
  DriverFolder driver(LayoutWith(count, static_cast<uint8_t>(position)));
  PtySession session(InFolder(driver.folder.path()));
  std::string why;
  ASSERT_TRUE(ShowsScreen(session, MemoryScreen(driver.driver.bytes), why)) << why;
  auto move = [&](uint8_t scan) {
    switch (scan) {
      case 71:
      case 73:
        position = 0;
        break;
      case 79:
      case 81:
        position = count - 1;
        break;
      case 72:
        if (position > 0) --position;
        break;
      case 80:
        if (position < count - 1) ++position;
        break;
      default:
        break;
    }
  };
  for (const Form& form : forms) {
    std::string printable;
    for (const char* p = form.bytes; *p != '\0'; ++p)
      printable += *p == 27 ? "ESC " : std::string(1, *p);
    SCOPED_TRACE(printable);
    const int before = position;
    session.Type(form.bytes);
    move(form.scanCode);
    if (position == before) {
      // Nothing visible happened: a move behind it shows the key did nothing else.
      const bool down = position < count - 1;
      session.Type(down ? "\x1b[B" : "\x1b[A");
      move(down ? 80 : 72);
    }
    ASSERT_TRUE(session.WaitFor([&] { return Highlighted(session, count) == position; }))
        << "highlight on " << Highlighted(session, count) << ", expected " << position;
  }
  session.Type("\x1b");
  EXPECT_TRUE(EndedWith(session.WaitExit(), 1));
  EXPECT_EQ(driver.OnDisk(), driver.driver.bytes);
  ExpectHandedBack(session);
}

TEST(TerminalRun, AResizeRedrawsAndASmallTerminalShowsWhatFits) {
  DriverFolder driver(tools::SampleLayout());
  PtySession session(InFolder(driver.folder.path()));
  const Screen screen = MemoryScreen(driver.driver.bytes);
  std::string why;
  ASSERT_TRUE(ShowsScreen(session, screen, why)) << why;

  // The terminal loses what it showed; a resize brings all of it back.
  session.Scribble("\x1b[12;30HJUNKJUNK\x1b[3;1HJUNK");
  session.Resize(30, 100);
  ASSERT_TRUE(ShowsScreen(session, screen, why)) << why;
  EXPECT_TRUE(session.RowText(27).empty());
  EXPECT_EQ(session.RowText(0).size(), session.RowText(0).find("ver 1.2") + 7);

  // Smaller than 80x25: the part that fits, and the keys still work.
  session.Resize(20, 60);
  ASSERT_TRUE(ShowsScreen(session, screen, why)) << why;
  session.Type("\x1b[B");
  const Screen moved = MemoryScreen(driver.driver.bytes, {keys::Esc, keys::Down});
  ASSERT_TRUE(ShowsScreen(session, moved, why)) << why;

  session.Resize(25, 80);
  ASSERT_TRUE(ShowsScreen(session, moved, why)) << why;
  session.Type("\r");
  EXPECT_TRUE(EndedWith(session.WaitExit(), 0));
  EXPECT_EQ(driver.OnDisk(), driver.SavedWith(2));
  ExpectHandedBack(session);
}

struct ShortTerminalCase {
  const char* what;
  int rows;
  int columns;
};

class ShortTerminalTest : public ::testing::TestWithParam<ShortTerminalCase> {};

TEST_P(ShortTerminalTest, ShowsTheBottomRowsAndKeepsWorking) {
  const std::string hint = "Use the arrow keys to change the hardware configuration.";
  const ShortTerminalCase& c = GetParam();
  DriverFolder driver(tools::SampleLayout());
  SessionOptions options = InFolder(driver.folder.path());
  options.rows = c.rows;
  options.columns = c.columns;
  PtySession session(options);
  std::string why;
  ASSERT_TRUE(ShowsScreen(session, MemoryScreen(driver.driver.bytes), why)) << why;
  // The hint on row 25 is the terminal's last row; the rows above it follow upwards.
  EXPECT_EQ(session.RowText(c.rows - 1), (std::string(12, ' ') + hint).substr(0, c.columns));
  EXPECT_EQ(session.RowText(c.rows - 5), "Press [ENTER] to save");
  if (c.rows == 24) {
    EXPECT_EQ(session.RowText(0), "Copyright (C) 1991-2026 The VESKOR authors.");
  }
  session.Type("\x1b[F");  // End
  ASSERT_TRUE(ShowsScreen(session, MemoryScreen(driver.driver.bytes, {keys::Esc, keys::End}), why))
      << why;
  session.Type("\r");
  EXPECT_TRUE(EndedWith(session.WaitExit(), 0));
  EXPECT_EQ(driver.OnDisk(), driver.SavedWith(3));
  ExpectHandedBack(session);
  EXPECT_EQ(session.Cursor().row, c.rows - 1);  // below everything, the terminal scrolled
  EXPECT_NE(session.ScreenText().find("Saving IPX...Saved!"), std::string::npos);
}

// xterm's default size, and a small window that also cuts at the right.
INSTANTIATE_TEST_SUITE_P(TerminalRun, ShortTerminalTest,
                         ::testing::Values(ShortTerminalCase{"XtermDefault80x24", 24, 80},
                                           ShortTerminalCase{"SmallWindow70x20", 20, 70}),
                         NamedByWhat());

TEST(TerminalRun, AResizeToFewerRowsRedrawsTheBottomRows) {
  DriverFolder driver(tools::SampleLayout());
  PtySession session(InFolder(driver.folder.path()));
  std::string why;
  ASSERT_TRUE(ShowsScreen(session, MemoryScreen(driver.driver.bytes), why)) << why;
  session.Type("\x1b[B");
  const Screen moved = MemoryScreen(driver.driver.bytes, {keys::Esc, keys::Down});
  for (const int rows : {24, 20, 25}) {
    SCOPED_TRACE(::testing::Message() << rows << " rows");
    session.Resize(rows, 80);
    ASSERT_TRUE(ShowsScreen(session, moved, why)) << why;
    EXPECT_NE(session.RowText(rows - 1).find("Use the arrow keys"), std::string::npos);
    EXPECT_EQ(Highlighted(session, 4), 2);
  }
  session.Type("\x1b");
  EXPECT_TRUE(EndedWith(session.WaitExit(), 1));
  EXPECT_EQ(driver.OnDisk(), driver.driver.bytes);
  ExpectHandedBack(session);
}

bool AllAscii(const std::string& bytes) {
  for (const char b : bytes) {
    if (static_cast<unsigned char>(b) > 127) return false;
  }
  return true;
}

struct LocaleCase {
  const char* what;
  std::vector<std::string> environment;
  Glyphs glyphs;
};

class CharacterSetTest : public ::testing::TestWithParam<LocaleCase> {};

TEST_P(CharacterSetTest, FollowsTheLocale) {
  const LocaleCase& c = GetParam();
  // A card version with glyphs above 126 in it, and the frame.
  tools::DriverLayout layout = tools::SampleLayout();
  layout.cardVersion += " \x80\x9b\xe1\xfe";
  DriverFolder driver(layout);
  SessionOptions options = InFolder(driver.folder.path());
  options.environment = c.environment;
  PtySession session(options);
  const bool same = session.WaitFor([&] {
    return ScreenDifferences(session, MemoryScreen(driver.driver.bytes), ScreenRows, c.glyphs)
        .empty();
  });
  ASSERT_TRUE(same) << ScreenDifferences(session, MemoryScreen(driver.driver.bytes), ScreenRows,
                                         c.glyphs);
  session.Type("\x1b[B\r");
  EXPECT_TRUE(EndedWith(session.WaitExit(), 0));
  EXPECT_EQ(driver.OnDisk(), driver.SavedWith(2));
  ExpectHandedBack(session);
  // Outside UTF-8 no byte above 127 reaches the terminal, the hand-back included.
  EXPECT_EQ(AllAscii(session.TerminalBytes()), c.glyphs == Glyphs::Ascii);
  if (c.glyphs == Glyphs::Ascii) {
    // The shell's text after the run is in ASCII again, not in line drawing.
    session.Scribble("\x1b[1;1Hlqk");
    EXPECT_EQ(session.RowText(0).substr(0, 3), "lqk");
  }
}

INSTANTIATE_TEST_SUITE_P(
    TerminalRun, CharacterSetTest,
    ::testing::Values(LocaleCase{"LangC", {"LANG=C"}, Glyphs::Ascii},
                      // Over a UTF-8 LANG.
                      LocaleCase{"LcAllPosix", {"LC_ALL=POSIX"}, Glyphs::Ascii},
                      LocaleCase{"LcCtypeC", {"LC_CTYPE=C"}, Glyphs::Ascii},
                      // Locales that are not installed.
                      LocaleCase{"Latin1NotInstalled", {"LANG=xx_XX.ISO-8859-1"}, Glyphs::Ascii},
                      LocaleCase{"Utf8NotInstalled", {"LANG=xx_XX.UTF-8"}, Glyphs::Utf8}),
    NamedByWhat());

TEST(TerminalRun, NoColorDropsTheColoursAndTheBracketsStillMarkTheRow) {
  DriverFolder driver(tools::SampleLayout());
  SessionOptions options = InFolder(driver.folder.path());
  options.environment = {"NO_COLOR=1"};
  PtySession session(options);
  auto isBold = [&](int row) { return session.CellAt(row, 27).attrs.bold != 0; };
  // Glyphs as ever; the terminal's own colours in every cell.
  const Screen screen = MemoryScreen(driver.driver.bytes);
  ASSERT_TRUE(session.WaitFor([&] { return ScreenDifferences(session, screen, 0).empty(); }))
      << ScreenDifferences(session, screen, 0);
  for (int r = 0; r < ScreenRows; ++r) {
    for (int c = 0; c < ScreenColumns; ++c) {
      const VTermScreenCell cell = session.CellAt(r, c);
      ASSERT_TRUE(VTERM_COLOR_IS_DEFAULT_FG(&cell.fg) && VTERM_COLOR_IS_DEFAULT_BG(&cell.bg))
          << "row " << r + 1 << " column " << c + 1;
    }
  }
  EXPECT_EQ(Highlighted(session, 4), 1);
  EXPECT_TRUE(isBold(8));  // row 9: the stored configuration, 1
  EXPECT_FALSE(isBold(7));
  session.Type("\x1b[B");
  ASSERT_TRUE(session.WaitFor([&] { return Highlighted(session, 4) == 2; }));
  EXPECT_TRUE(session.WaitFor([&] { return isBold(9) && !isBold(8); }));
  session.Type("\x1b");
  EXPECT_TRUE(EndedWith(session.WaitExit(), 1));
  EXPECT_EQ(driver.OnDisk(), driver.driver.bytes);
  ExpectHandedBack(session);

  // An empty NO_COLOR asks for nothing.
  DriverFolder coloured(tools::SampleLayout());
  SessionOptions empty = InFolder(coloured.folder.path());
  empty.environment = {"NO_COLOR="};
  PtySession colours(empty);
  std::string why;
  ASSERT_TRUE(ShowsScreen(colours, MemoryScreen(coloured.driver.bytes), why)) << why;
}

struct HostOptionCase {
  const char* what;
  std::vector<std::string> arguments;
  std::string firstLine;
};

class HostOptionTest : public ::testing::TestWithParam<HostOptionCase> {};

TEST_P(HostOptionTest, PrintsToStandardOutputAndTouchesNothing) {
  const HostOptionCase& c = GetParam();
  DriverFolder driver(tools::SampleLayout());
  SessionOptions options = InFolder(driver.folder.path());
  options.arguments = c.arguments;
  PtySession session(options);
  EXPECT_TRUE(EndedWith(session.WaitExit(), 0));
  EXPECT_EQ(session.Stdout().substr(0, session.Stdout().find('\n')), c.firstLine);
  EXPECT_EQ(session.Stderr(), "");
  EXPECT_EQ(session.TerminalBytes(), "") << "the terminal is not touched";
  EXPECT_EQ(driver.OnDisk(), driver.driver.bytes);
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(driver.folder.path())) {
    EXPECT_EQ(entry.path().filename(), "IPX.COM");
    ++files;
  }
  EXPECT_EQ(files, 1);
}

const std::string UsageLine = "Usage: veskor [path][filename[.COM]] [choice]";

INSTANTIATE_TEST_SUITE_P(
    TerminalRun, HostOptionTest,
    ::testing::Values(HostOptionCase{"Help", {"--help"}, UsageLine},
                      HostOptionCase{"H", {"-h"}, UsageLine},
                      HostOptionCase{
                          "Version", {"--version"}, std::string("veskor ") + ProgramVersion},
                      HostOptionCase{"HelpAfterArguments", {"IPX.COM", "3", "--help"}, UsageLine},
                      HostOptionCase{"FirstOptionWins",
                                     {"2", "--version", "--help"},
                                     std::string("veskor ") + ProgramVersion}),
    NamedByWhat());

TEST(TerminalRun, OnlyTheExactOptionWordsAreOptions) {
  // Any other word that looks like an option is refused before the terminal is touched,
  // and no driver is reconfigured.
  DriverFolder driver(tools::SampleLayout());
  SessionOptions options = InFolder(driver.folder.path());
  options.arguments = {"--Help", "2"};
  PtySession session(options);
  EXPECT_TRUE(EndedWith(session.WaitExit(), 2));
  EXPECT_EQ(session.Stdout(), "");
  EXPECT_EQ(session.Stderr(), "veskor: unknown option '--Help'\nTry 'veskor --help'.\n");
  EXPECT_EQ(session.TerminalBytes(), "");
  EXPECT_EQ(driver.OnDisk(), driver.driver.bytes);
}

struct NoTerminalCase {
  const char* what;
  std::vector<std::string> arguments;
  uint8_t saved;  // 1: unchanged
  const char* lastLine;
  bool controllingTerminal = false;
  std::vector<std::string> environment = {};
};

class NoTerminalTest : public ::testing::TestWithParam<NoTerminalCase> {};

TEST_P(NoTerminalTest, TheRunGoesOnAndItsScreenGoesToStandardError) {
  const NoTerminalCase& c = GetParam();
  DriverFolder driver(tools::SampleLayout());
  SessionOptions options = InFolder(driver.folder.path());
  options.arguments = c.arguments;
  options.controllingTerminal = c.controllingTerminal;
  options.environment = c.environment;
  PtySession session(options);
  EXPECT_TRUE(EndedWith(session.WaitExit(), c.saved == 1 ? 1 : 0));
  EXPECT_EQ(driver.OnDisk(), driver.SavedWith(c.saved));
  EXPECT_EQ(session.Stdout(), "");
  const std::string& log = session.Stderr();
  ASSERT_GE(log.size(), 1u);
  const std::string last = log.substr(log.rfind('\n', log.size() - 2) + 1);
  EXPECT_EQ(last, std::string(c.lastLine) + "\n");
  EXPECT_EQ(session.TerminalBytes(), "") << "nothing on the terminal";
  EXPECT_EQ(session.Modes().c_lflag, session.ModesBefore().c_lflag);
  // The frame's top line: the glyphs of the locale's character set.
  const bool ascii =
      std::find(c.environment.begin(), c.environment.end(), "LANG=C") != c.environment.end();
  if (c.arguments.empty()) {
    EXPECT_NE(log.find(ascii ? "+===+====" : "╔═══╤════"), std::string::npos) << log;
    EXPECT_EQ(AllAscii(log), ascii);
  }
}

// A terminal that cannot take the screen counts as none.
INSTANTIATE_TEST_SUITE_P(
    TerminalRun, NoTerminalTest,
    ::testing::Values(
        NoTerminalCase{"ListEndsAsEscDoes", {}, 1, "with the new setting."},
        NoTerminalCase{"ChoiceSaves", {"2"}, 2, "Saving IPX...Saved!"},
        NoTerminalCase{
            "DumbListEndsAsEscDoes", {}, 1, "with the new setting.", true, {"TERM=dumb"}},
        NoTerminalCase{"DumbChoiceSaves", {"2"}, 2, "Saving IPX...Saved!", true, {"TERM=dumb"}},
        NoTerminalCase{"NoTermListEndsAsEscDoes", {}, 1, "with the new setting.", true, {"TERM"}},
        NoTerminalCase{"EmptyTermChoiceSaves", {"2"}, 2, "Saving IPX...Saved!", true, {"TERM="}},
        // The text in ASCII.
        NoTerminalCase{
            "DumbUnderLangC", {}, 1, "with the new setting.", true, {"TERM=dumb", "LANG=C"}}),
    NamedByWhat());

}  // namespace
}  // namespace veskor::testing

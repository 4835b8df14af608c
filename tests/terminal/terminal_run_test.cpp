// The real veskor on a pseudo-terminal: the configuration screen against the in-memory
// console's, cell by cell; a save, an Esc, a Ctrl-C; every key form; a resize; a short
// terminal; and the run without any terminal.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include "terminal_fixture.hpp"

namespace veskor::testing {
namespace {

constexpr int kEsc = 27;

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

TEST(TerminalRun, TheConfigurationScreenIsTheInMemoryConsolesCellByCell) {
  struct Case {
    const char* what;
    tools::DriverLayout layout;
  };
  tools::DriverLayout longCard = tools::SampleLayout();
  longCard.cardVersion =
      longCard.cardVersion + ", with a tail that runs on into row 6 \x80\x9b\xe1";
  const Case cases[] = {
      {"the sample driver", tools::SampleLayout()},
      {"16 configurations, the last stored", LayoutWith(16, 15)},
      {"2 configurations, the stored one outside the list", LayoutWith(2, 5)},
      {"a card version longer than a row", longCard},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DriverFolder driver(c.layout);
    PtySession session(InFolder(driver.folder.path()));
    std::string why;
    ASSERT_TRUE(ShowsScreen(session, MemoryScreen(driver.driver.bytes), why)) << why;
    EXPECT_FALSE(session.CursorVisible());
    EXPECT_TRUE(InRawMode(session));

    session.Type("\x1b");  // Esc alone: leave without saving
    EXPECT_TRUE(EndedWith(session.WaitExit(), 0));
    EXPECT_EQ(driver.OnDisk(), driver.driver.bytes);
    // What the run wrote stays; only the blank rows below it are handed back cleared.
    const Screen after = MemoryScreen(driver.driver.bytes, {kEsc});
    EXPECT_EQ(ScreenDifferences(session, after, session.Cursor().row), "");
    ExpectHandedBack(session);
    EXPECT_EQ(session.Stderr(), "");
  }
}

TEST(TerminalRun, EnterSavesTheHighlightedConfiguration) {
  struct Case {
    const char* what;
    std::string typed;
    std::initializer_list<int> keys;  // the same as PC codes
    uint8_t saved;
  };
  const Case cases[] = {
      {"Enter as CR", "\r", {13}, 1},
      {"Down, Enter as LF", "\x1b[B\n", {kEsc, 80, 13}, 2},
      {"Down, the keypad's Enter", "\x1b[B\x1bOM", {kEsc, 80, 13}, 2},
      {"Esc and Enter together: an extended key, nothing moves", "\x1b\r", {kEsc, 13}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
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
    ExpectHandedBack(session);
  }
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
      {"\x1b[200~", 0},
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
  EXPECT_TRUE(EndedWith(session.WaitExit(), 0));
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
  const Screen moved = MemoryScreen(driver.driver.bytes, {kEsc, 80});
  ASSERT_TRUE(ShowsScreen(session, moved, why)) << why;

  session.Resize(25, 80);
  ASSERT_TRUE(ShowsScreen(session, moved, why)) << why;
  session.Type("\r");
  EXPECT_TRUE(EndedWith(session.WaitExit(), 0));
  EXPECT_EQ(driver.OnDisk(), driver.SavedWith(2));
  ExpectHandedBack(session);
}

TEST(TerminalRun, ATerminalOf80x24ShowsTheTopRowsAndKeepsWorking) {
  DriverFolder driver(tools::SampleLayout());
  SessionOptions options = InFolder(driver.folder.path());
  options.rows = 24;
  PtySession session(options);
  std::string why;
  ASSERT_TRUE(ShowsScreen(session, MemoryScreen(driver.driver.bytes), why)) << why;
  session.Type("\x1b[F");  // End
  ASSERT_TRUE(ShowsScreen(session, MemoryScreen(driver.driver.bytes, {kEsc, 79}), why)) << why;
  session.Type("\r");
  EXPECT_TRUE(EndedWith(session.WaitExit(), 0));
  EXPECT_EQ(driver.OnDisk(), driver.SavedWith(3));
  ExpectHandedBack(session);
  EXPECT_EQ(session.Cursor().row, 23);  // below everything, the terminal scrolled
  EXPECT_NE(session.ScreenText().find("Saving IPX...Saved!"), std::string::npos);
}

TEST(TerminalRun, WithoutATerminalTheRunGoesOnAndItsScreenGoesToStandardError) {
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    uint8_t saved;  // 1: unchanged
    const char* lastLine;
  };
  const Case cases[] = {
      {"the list ends as Esc does", {}, 1, "with the new setting."},
      {"a choice on the command line saves", {"2"}, 2, "Saving IPX...Saved!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DriverFolder driver(tools::SampleLayout());
    SessionOptions options = InFolder(driver.folder.path());
    options.arguments = c.arguments;
    options.controllingTerminal = false;
    PtySession session(options);
    EXPECT_TRUE(EndedWith(session.WaitExit(), 0));
    EXPECT_EQ(driver.OnDisk(), driver.SavedWith(c.saved));
    EXPECT_EQ(session.Stdout(), "");
    const std::string& log = session.Stderr();
    ASSERT_GE(log.size(), 1u);
    const std::string last = log.substr(log.rfind('\n', log.size() - 2) + 1);
    EXPECT_EQ(last, std::string(c.lastLine) + "\n");
    EXPECT_EQ(session.ScreenText(), std::string(25, '\n')) << "nothing on the terminal";
  }
}

}  // namespace
}  // namespace veskor::testing

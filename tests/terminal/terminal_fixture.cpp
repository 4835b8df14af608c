/*
 * Supplies both sides of the terminal tests' comparisons: the expected screen comes from running
 * the same driver through an in-memory console, the actual one from the emulated terminal of a
 * PtySession. Expected cells hold PC character codes and attributes, so they are translated to
 * code points and ANSI colour indexes before cells are compared. On a terminal shorter than the
 * screen, rows are matched from the bottom, and one shared offset keeps the cell lookups
 * consistent. The remaining checks read the pty's modes, the pen and cursor, and the wait status
 * once a run has stopped or ended.
 */
#include "terminal_fixture.hpp"

#include <gtest/gtest.h>
#include <string.h>
#include <sys/wait.h>

#include <memory>
#include <sstream>

#include "cp437.hpp"
#include "support/memory_platform.hpp"

namespace veskor::testing {

namespace {

// The ANSI colour index of each PC colour: red and blue change places, bit 3 is the
// bright half.
constexpr int AnsiOfPc[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};

// The lead byte picks the sequence length, and each continuation byte adds six bits: E2 95 90
// gives 0x2000 + 0x540 + 0x10 = 0x2550. Nothing is validated, so the text must start with a
// complete UTF-8 sequence; an empty string gives 0.
uint32_t FirstCodePoint(const char* utf8) {
  const auto* s = reinterpret_cast<const unsigned char*>(utf8);
  if (s[0] < 0x80) return s[0];
  if (s[0] < 0xE0) return ((s[0] & 0x1F) << 6) | (s[1] & 0x3F);
  if (s[0] < 0xF0) return ((s[0] & 0x0F) << 12) | ((s[1] & 0x3F) << 6) | (s[2] & 0x3F);
  return ((s[0] & 0x07) << 18) | ((s[1] & 0x3F) << 12) | ((s[2] & 0x3F) << 6) | (s[3] & 0x3F);
}

// What the terminal shows for a glyph drawn in ASCII mode: the line-drawing character as
// the VT100 draws it, or the ASCII stand-in.
uint32_t AsciiModeCodePoint(uint8_t character) {
  constexpr struct {
    char vt100;
    uint32_t unicode;
  } Lines[] = {{'j', 0x2518}, {'k', 0x2510}, {'l', 0x250C}, {'m', 0x2514},
               {'n', 0x253C}, {'q', 0x2500}, {'t', 0x251C}, {'u', 0x2524},
               {'v', 0x2534}, {'w', 0x252C}, {'x', 0x2502}};
  const char line = Cp437ToLineDrawing(character);
  for (const auto& l : Lines) {
    if (l.vt100 == line) return l.unicode;
  }
  return static_cast<unsigned char>(Cp437ToAscii(character));
}

}  // namespace

// The folder member is declared before the driver, so it already exists when the body writes the
// file.
DriverFolder::DriverFolder(const tools::DriverLayout& layout) : driver(tools::BuildDriver(layout)) {
  WriteBytes(folder / "IPX.COM", driver.bytes);
}

Screen MemoryScreen(const std::vector<uint8_t>& driver, const std::vector<int>& keys,
                    const std::vector<std::string>& arguments, bool breakAtFirstKey) {
  auto run = std::make_unique<MemoryRun>();
  run->files.files["IPX.COM"] = driver;
  // Keys are queued before the run starts, because Run returns only with the final result.
  for (const int key : keys) run->io.keyboard.Push({key});
  if (breakAtFirstKey) run->io.keyboard.BreakAfter(0);
  return run->Run(arguments).screen;
}

Screen ScrolledUp(const Screen& screen) {
  Screen up = screen;
  for (int r = 0; r + 1 < ScreenRows; ++r) {
    for (int c = 0; c < ScreenColumns; ++c) up.cells[r][c] = screen.cells[r + 1][c];
  }
  // The row scrolled in at the bottom is blank in light grey on black, whatever colours the screen
  // had.
  for (Cell& cell : up.cells[ScreenRows - 1]) cell = Cell{' ', 0x07};
  return up;
}

int FirstShownRow(const PtySession& session) {
  // With 20 rows this is 25 - 20 = 5, so the terminal's top row is compared with screen row index
  // 5.
  return session.Rows() < ScreenRows ? ScreenRows - session.Rows() : 0;
}

std::string ScreenDifferences(const PtySession& session, const Screen& screen, int colourRows,
                              Glyphs glyphs) {
  std::ostringstream out;
  int differences = 0;
  const int rows = std::min<int>(session.Rows(), ScreenRows);
  const int columns = std::min<int>(session.Columns(), ScreenColumns);
  const int first = FirstShownRow(session);
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      const Cell want = screen.cells[first + r][c];
      const VTermScreenCell got = session.CellAt(r, c);
      const uint32_t wantChar = glyphs == Glyphs::Utf8 ? FirstCodePoint(Cp437ToUtf8(want.character))
                                                       : AsciiModeCodePoint(want.character);
      // libvterm reports a cell never written as 0, which looks the same as a space.
      const uint32_t gotChar = got.chars[0] == 0 ? ' ' : got.chars[0];
      bool same = wantChar == gotChar;
      if (r < colourRows) {
        // A default colour counts as a difference even if it would look alike. Attribute 0x9F
        // wants foreground 15, background 4 (PC blue is 1) and blink. Bold must be off, so bright
        // text has to arrive as indexes 8 to 15.
        same = same && VTERM_COLOR_IS_INDEXED(&got.fg) && VTERM_COLOR_IS_INDEXED(&got.bg) &&
               got.fg.indexed.idx == AnsiOfPc[want.attribute & 15] &&
               got.bg.indexed.idx == AnsiOfPc[(want.attribute >> 4) & 7] &&
               got.attrs.blink == ((want.attribute & 0x80) ? 1u : 0u) && got.attrs.bold == 0;
      }
      // Every differing cell is counted, but only the first five are described, with 1-based
      // screen positions.
      if (!same && ++differences <= 5) {
        out << "row " << first + r + 1 << " column " << c + 1 << ": want U+" << std::hex << wantChar
            << " attribute " << int(want.attribute) << ", got U+" << gotChar << std::dec
            << (VTERM_COLOR_IS_INDEXED(&got.fg) ? " fg " + std::to_string(got.fg.indexed.idx)
                                                : " fg default")
            << "\n";
      }
    }
  }
  if (differences > 0)
    out << differences << " cells differ; the terminal shows:\n" << session.ScreenText();
  return out.str();
}

int Highlighted(const PtySession& session, int count) {
  int found = -1;
  for (int k = 0; k < count; ++k) {
    // The list starts at screen row index 7, so the terminal needs at least 18 rows for its first
    // entry to be visible.
    if (session.CellAt(7 + k - FirstShownRow(session), 23).chars[0] == '[') {
      // Two highlighted rows give -2, so a leftover highlight is not mistaken for a valid one.
      // Otherwise the result counts from 0.
      if (found >= 0) return -2;
      found = k;
    }
  }
  return found;
}

bool InRawMode(const PtySession& session) {
  const struct termios modes = session.Modes();
  return (modes.c_lflag & (ICANON | ECHO)) == 0;
}

void ExpectHandedBack(PtySession& session) {
  // Output may still be unread, so this waits for it; the modes below are read once, without
  // waiting.
  EXPECT_TRUE(session.WaitFor([&] { return session.CursorVisible() && session.PenIsDefault(); }))
      << "cursor visible " << session.CursorVisible() << ", pen default " << session.PenIsDefault();
  const struct termios now = session.Modes();
  const struct termios& before = session.ModesBefore();
  EXPECT_EQ(now.c_iflag, before.c_iflag);
  EXPECT_EQ(now.c_oflag, before.c_oflag);
  EXPECT_EQ(now.c_cflag, before.c_cflag);
  EXPECT_EQ(now.c_lflag, before.c_lflag);
  EXPECT_EQ(memcmp(now.c_cc, before.c_cc, sizeof now.c_cc), 0);
  EXPECT_FALSE(session.AltScreenUsed());
  EXPECT_EQ(session.Stdout(), "");
}

bool EndedWith(const std::optional<int>& status, int code) {
  // A time-out or death by a signal gives false: 128 + SIGTERM matches only a process that itself
  // exited with 143.
  return status && WIFEXITED(*status) && WEXITSTATUS(*status) == code;
}

}  // namespace veskor::testing

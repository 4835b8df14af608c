// What the terminal painter sends, read back through libvterm: glyphs, colours, the
// cursor, only the changed cells, a terminal smaller than the screen, the hand-back.
#include "terminal_painter.hpp"

#include <gtest/gtest.h>
#include <vterm.h>

#include <string>

#include "support/table_test.hpp"

namespace veskor {
namespace {

// The ANSI colour index of each PC colour: the order of red and blue differs, bit 3 is
// the bright half.
constexpr int AnsiOfPc[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};

class Emulator {
 public:
  Emulator(int rows, int columns) : vt_(vterm_new(rows, columns)) {
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    static const VTermScreenCallbacks callbacks = {nullptr, nullptr, nullptr,     &OnProp,
                                                   nullptr, nullptr, &OnPushLine, nullptr};
    vterm_screen_set_callbacks(screen_, &callbacks, this);
    vterm_screen_reset(screen_, 1);
  }
  ~Emulator() { vterm_free(vt_); }
  void Feed(const std::string& bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }
  VTermScreenCell At(int row, int column) const {
    VTermScreenCell cell = {};
    vterm_screen_get_cell(screen_, VTermPos{row, column}, &cell);
    return cell;
  }
  VTermPos Cursor() const {
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos;
  }
  bool PenIsDefault() const {
    VTermValue value;
    VTermState* state = vterm_obtain_state(vt_);
    vterm_state_get_penattr(state, VTERM_ATTR_FOREGROUND, &value);
    if (!VTERM_COLOR_IS_DEFAULT_FG(&value.color)) return false;
    vterm_state_get_penattr(state, VTERM_ATTR_BACKGROUND, &value);
    if (!VTERM_COLOR_IS_DEFAULT_BG(&value.color)) return false;
    vterm_state_get_penattr(state, VTERM_ATTR_BLINK, &value);
    return value.boolean == 0;
  }
  bool cursorVisible = true;
  std::string history;  // the text of the lines scrolled off the top

 private:
  static int OnPushLine(int columns, const VTermScreenCell* cells, void* user) {
    auto* self = static_cast<Emulator*>(user);
    for (int c = 0; c < columns; ++c) {
      const uint32_t ch = cells[c].chars[0];
      self->history += ch > 0 && ch < 128 ? static_cast<char>(ch) : ' ';
    }
    self->history += '\n';
    return 1;
  }
  static int OnProp(VTermProp prop, VTermValue* value, void* user) {
    if (prop == VTERM_PROP_CURSORVISIBLE)
      static_cast<Emulator*>(user)->cursorVisible = value->boolean;
    return 1;
  }
  VTerm* vt_;
  VTermScreen* screen_;
};

// The screen's cell at libvterm's 0-based row and column, on a terminal that shows the
// screen from its top left.
ScreenPosition ScreenCell(int row, int column) {
  return {.column = static_cast<uint8_t>(column + 1), .row = static_cast<uint8_t>(row + 1)};
}

Cell CellFor(int row, int column) {
  // Every character code and every attribute somewhere on the screen.
  const int n = row * ScreenColumns + column;
  return Cell{static_cast<uint8_t>(n & 255), static_cast<uint8_t>((n * 7 + row) & 255)};
}

void PutEveryCell(TerminalPainter& painter) {
  for (int r = 0; r < ScreenRows; ++r) {
    for (int c = 0; c < ScreenColumns; ++c) painter.Put(ScreenCell(r, c), CellFor(r, c));
  }
}

void ExpectCellShown(const Emulator& emulator, int row, int column, Cell cell) {
  const VTermScreenCell shown = emulator.At(row, column);
  SCOPED_TRACE(::testing::Message() << "row " << row << " column " << column << " character "
                                    << int(cell.character) << " attribute " << int(cell.attribute));
  ASSERT_EQ(shown.width, 1);
  ASSERT_TRUE(VTERM_COLOR_IS_INDEXED(&shown.fg));
  ASSERT_TRUE(VTERM_COLOR_IS_INDEXED(&shown.bg));
  EXPECT_EQ(shown.fg.indexed.idx, AnsiOfPc[cell.attribute & 15]);
  EXPECT_EQ(shown.bg.indexed.idx, AnsiOfPc[(cell.attribute >> 4) & 7]);
  EXPECT_EQ(shown.attrs.blink, (cell.attribute & 0x80) ? 1u : 0u);
  EXPECT_EQ(shown.attrs.bold, 0u);
  const uint32_t ch = shown.chars[0];
  if (cell.character == 0 || cell.character == ' ' || cell.character == 255) {
    EXPECT_TRUE(ch == ' ' || ch == 0);
  } else if (cell.character > ' ' && cell.character < 127) {
    EXPECT_EQ(ch, cell.character);
  } else {
    EXPECT_GE(ch, 0xA0u);  // a glyph, never a control code
  }
}

TEST(TerminalPainter, EveryGlyphAndColourArrivesInItsCell) {
  TerminalPainter painter;
  PutEveryCell(painter);
  painter.ShowCursor(false);
  std::string out;
  painter.Paint(out);
  Emulator emulator(ScreenRows, ScreenColumns);
  emulator.Feed(out);
  for (int r = 0; r < ScreenRows; ++r) {
    for (int c = 0; c < ScreenColumns; ++c) ExpectCellShown(emulator, r, c, CellFor(r, c));
  }
  EXPECT_FALSE(emulator.cursorVisible);
}

// A glyph and what the terminal shows for it, on a screen holding every code: row 0
// holds codes 0-79, row 1 80-159, ...
struct GlyphCase {
  const char* what;
  uint8_t pc;
  uint32_t shown;
};

// Every cell painted in the given style and read back.
class PaintedGlyphTest : public ::testing::TestWithParam<GlyphCase> {
 protected:
  void PaintEveryCell(TextStyle style) {
    TerminalPainter painter;
    painter.SetStyle(style);
    PutEveryCell(painter);
    std::string out;
    painter.Paint(out);
    emulator.Feed(out);
  }
  uint32_t ShownFor(uint8_t pc) const {
    return emulator.At(pc / ScreenColumns, pc % ScreenColumns).chars[0];
  }
  Emulator emulator{ScreenRows, ScreenColumns};
};

// Glyphs the configuration screen relies on, by their Unicode code points.
class Utf8GlyphTest : public PaintedGlyphTest {};

TEST_P(Utf8GlyphTest, ArrivesAsItsUnicodeCodePoint) {
  const GlyphCase& glyph = GetParam();
  PaintEveryCell(TextStyle{});
  EXPECT_EQ(ShownFor(glyph.pc), glyph.shown) << int(glyph.pc);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Utf8GlyphTest,
    ::testing::Values(
        GlyphCase{"FrameTopLeft", 201, 0x2554}, GlyphCase{"FrameHorizontal", 205, 0x2550},
        GlyphCase{"FrameTopTee", 209, 0x2564}, GlyphCase{"FrameTopRight", 187, 0x2557},
        GlyphCase{"FrameVertical", 186, 0x2551}, GlyphCase{"SingleVertical", 179, 0x2502},
        GlyphCase{"FrameBottomLeft", 200, 0x255A}, GlyphCase{"FrameBottomTee", 207, 0x2567},
        GlyphCase{"FrameBottomRight", 188, 0x255D}, GlyphCase{"Smiley", 1, 0x263A},
        GlyphCase{"House", 127, 0x2302}, GlyphCase{"LightShade", 176, 0x2591},
        GlyphCase{"FullBlock", 219, 0x2588}, GlyphCase{"SharpS", 225, 0x00DF},
        GlyphCase{"Square", 254, 0x25A0}),
    testing::NamedByWhat());

TEST(TerminalPainter, SendsOnlyWhatChangedAndKeepsTheCursorHiddenWhileDrawing) {
  TerminalPainter painter;
  const Cell blank{' ', 0x1F};
  for (int r = 0; r < ScreenRows; ++r) {
    for (int c = 0; c < ScreenColumns; ++c) painter.Put(ScreenCell(r, c), blank);
  }
  painter.PlaceCursor(ScreenCell(3, 4));
  std::string out;
  painter.Paint(out);
  Emulator emulator(ScreenRows, ScreenColumns);
  emulator.Feed(out);
  EXPECT_TRUE(emulator.cursorVisible);
  EXPECT_EQ(emulator.Cursor().row, 3);
  EXPECT_EQ(emulator.Cursor().col, 4);

  out.clear();
  painter.Paint(out);
  EXPECT_EQ(out, "") << "nothing changed, nothing sent";

  // Something the painter did not send: a paint must leave it alone.
  emulator.Feed("\x1b[20;1HMARK");
  painter.Put(ScreenCell(10, 40), Cell{'X', 0x1C});
  painter.PlaceCursor(ScreenCell(10, 41));
  out.clear();
  painter.Paint(out);
  EXPECT_LT(out.size(), 40u) << out;
  ASSERT_EQ(out.rfind("\x1b[?25l", 0), 0u) << "cursor hidden before drawing";
  EXPECT_NE(out.find("\x1b[?25h"), std::string::npos);
  EXPECT_GT(out.find("\x1b[?25h"), out.find('X'));
  emulator.Feed(out);
  ExpectCellShown(emulator, 10, 40, Cell{'X', 0x1C});
  EXPECT_EQ(emulator.At(19, 0).chars[0], static_cast<uint32_t>('M'));
  EXPECT_EQ(emulator.Cursor().col, 41);
  EXPECT_TRUE(emulator.cursorVisible);

  // A redraw (resume, resize) sends everything again.
  painter.Invalidate();
  out.clear();
  painter.Paint(out);
  emulator.Feed(out);
  ExpectCellShown(emulator, 19, 0, blank);
}

TEST(TerminalPainter, TheFirstPaintPushesTheTerminalsTextIntoItsHistory) {
  Emulator emulator(ScreenRows, ScreenColumns);
  emulator.Feed("$ ls\r\nIPX.COM\r\n$ veskor");
  TerminalPainter painter;
  std::string out;
  painter.Paint(out);
  emulator.Feed(out);
  EXPECT_NE(emulator.history.find("IPX.COM"), std::string::npos) << emulator.history;
  EXPECT_NE(emulator.history.find("$ veskor"), std::string::npos);

  // A resize redraws in place: nothing more goes into the history.
  const size_t before = emulator.history.size();
  painter.Invalidate();
  out.clear();
  painter.Paint(out);
  emulator.Feed(out);
  EXPECT_EQ(emulator.history.size(), before);
}

TEST(TerminalPainter, ASmallTerminalShowsTheBottomRowsCutAtTheRightWithoutWrapping) {
  TerminalPainter painter;
  PutEveryCell(painter);
  painter.Resize(20, 50);
  painter.PlaceCursor(ScreenCell(24, 79));  // off the small terminal: kept at its edge
  std::string out;
  painter.Paint(out);
  Emulator emulator(20, 50);
  emulator.Feed(out);
  // Rows 6 to 25 of the screen, as a terminal that scrolled would keep them.
  for (int r = 0; r < 20; ++r) {
    for (int c = 0; c < 50; ++c) ExpectCellShown(emulator, r, c, CellFor(r + 5, c));
  }
  EXPECT_EQ(emulator.Cursor().row, 19);
  EXPECT_EQ(emulator.Cursor().col, 49);

  // A change above the part shown sends nothing; a cursor there stays on the first row.
  painter.Put(ScreenCell(2, 3), Cell{'Q', 0x1E});
  painter.PlaceCursor(ScreenCell(1, 4));
  out.clear();
  painter.Paint(out);
  EXPECT_EQ(out.find('Q'), std::string::npos);
  emulator.Feed(out);
  EXPECT_EQ(emulator.Cursor().row, 0);
  EXPECT_EQ(emulator.Cursor().col, 4);
}

TEST(TerminalPainter, OutsideUtf8EveryGlyphIsAsciiOrLineDrawing) {
  TerminalPainter painter;
  painter.SetStyle(TextStyle{.utf8 = false});
  PutEveryCell(painter);
  std::string out;
  painter.Paint(out);
  char ending[64];
  const std::string handBack(ending, painter.Ending(ending, sizeof ending));
  for (const char b : out + handBack) ASSERT_LT(static_cast<unsigned char>(b), 128u);
  Emulator emulator(ScreenRows, ScreenColumns);
  emulator.Feed(out);
  // Codes 0-255 stand on rows 0-3: nothing but ASCII and line drawing.
  for (int n = 0; n < 256; ++n) {
    const uint32_t ch = emulator.At(n / ScreenColumns, n % ScreenColumns).chars[0];
    EXPECT_TRUE(ch < 127 || (ch >= 0x2500 && ch <= 0x253C)) << n << " shows U+" << std::hex << ch;
  }
  // The hand-back selects ASCII again, even after a paint cut short in line drawing.
  emulator.Feed("\x1b(0" + handBack + "lqk");
  const VTermPos at = emulator.Cursor();
  EXPECT_EQ(emulator.At(at.row, 0).chars[0], static_cast<uint32_t>('l'));
}

// Outside UTF-8 the frame's glyphs are drawn as lines (libvterm shows the VT100 set as
// Unicode box drawing), every other glyph as its ASCII stand-in.
class AsciiGlyphTest : public PaintedGlyphTest {};

TEST_P(AsciiGlyphTest, ArrivesAsLineDrawingOrItsStandIn) {
  const GlyphCase& glyph = GetParam();
  PaintEveryCell(TextStyle{.utf8 = false});
  const uint32_t ch = ShownFor(glyph.pc);
  EXPECT_EQ(ch == 0 ? ' ' : ch, glyph.shown) << int(glyph.pc);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AsciiGlyphTest,
    ::testing::Values(
        GlyphCase{"FrameTopLeft", 201, 0x250C}, GlyphCase{"FrameHorizontal", 205, 0x2500},
        GlyphCase{"FrameTopTee", 209, 0x252C}, GlyphCase{"FrameTopRight", 187, 0x2510},
        GlyphCase{"FrameVertical", 186, 0x2502}, GlyphCase{"SingleVertical", 179, 0x2502},
        GlyphCase{"FrameBottomLeft", 200, 0x2514}, GlyphCase{"FrameBottomTee", 207, 0x2534},
        GlyphCase{"FrameBottomRight", 188, 0x2518}, GlyphCase{"SingleCross", 197, 0x253C},
        GlyphCase{"Smiley", 1, 'o'}, GlyphCase{"House", 127, '?'}, GlyphCase{"CCedilla", 128, 'C'},
        GlyphCase{"LightShade", 176, '#'}, GlyphCase{"SharpS", 225, 'B'},
        GlyphCase{"LetterA", 'A', 'A'}, GlyphCase{"Tilde", '~', '~'}, GlyphCase{"Nul", 0, ' '},
        GlyphCase{"NonBreakingSpace", 255, ' '}),
    testing::NamedByWhat());

TEST(TerminalPainter, WithoutColoursOnlyColouredTextIsBold) {
  TerminalPainter painter;
  painter.SetStyle(TextStyle{.colour = false});
  PutEveryCell(painter);
  std::string out;
  painter.Paint(out);
  Emulator emulator(ScreenRows, ScreenColumns);
  emulator.Feed(out);
  for (int r = 0; r < ScreenRows; ++r) {
    for (int c = 0; c < ScreenColumns; ++c) {
      const VTermScreenCell shown = emulator.At(r, c);
      const uint8_t attribute = CellFor(r, c).attribute;
      const uint8_t hue = attribute & 7;  // 0 black, 7 grey or white: no colour to lose
      SCOPED_TRACE(::testing::Message() << "attribute " << int(attribute));
      ASSERT_TRUE(VTERM_COLOR_IS_DEFAULT_FG(&shown.fg));
      ASSERT_TRUE(VTERM_COLOR_IS_DEFAULT_BG(&shown.bg));
      EXPECT_EQ(shown.attrs.bold, hue != 0 && hue != 7 ? 1u : 0u);
      EXPECT_EQ(shown.attrs.blink, (attribute & 0x80) ? 1u : 0u);
    }
  }
}

struct EndingCase {
  const char* what;
  int terminalRows;
  int lastWrittenRow;  // libvterm's rows, from 0
  int cursorRow;       // where the ending leaves it
};

class EndingTest : public ::testing::TestWithParam<EndingCase> {};

TEST_P(EndingTest, ResetsColoursAndShowsTheCursorBelowTheLastLine) {
  const EndingCase& c = GetParam();
  TerminalPainter painter;
  painter.Resize(c.terminalRows, 80);
  for (int r = 0; r < ScreenRows; ++r) {
    for (int k = 0; k < ScreenColumns; ++k) painter.Put(ScreenCell(r, k), Cell{' ', 0x1F});
  }
  for (int r = 0; r <= c.lastWrittenRow; ++r) painter.Put(ScreenCell(r, 5), Cell{'Z', 0x9F});
  painter.ShowCursor(false);
  std::string out;
  painter.Paint(out);
  char ending[64];
  out.append(ending, painter.Ending(ending, sizeof ending));
  Emulator emulator(c.terminalRows, 80);
  emulator.Feed(out);
  EXPECT_TRUE(emulator.cursorVisible);
  EXPECT_TRUE(emulator.PenIsDefault());
  EXPECT_EQ(emulator.Cursor().row, c.cursorRow);
  EXPECT_EQ(emulator.Cursor().col, 0);
  const int first = c.terminalRows < ScreenRows ? ScreenRows - c.terminalRows : 0;
  const int lastShown = c.lastWrittenRow - first;
  const int shownAt = c.cursorRow > lastShown ? lastShown : c.cursorRow - 1;
  EXPECT_EQ(emulator.At(shownAt, 5).chars[0], static_cast<uint32_t>('Z'))
      << "what was written stays";
  // The ending itself fits a small buffer and never runs past it.
  EXPECT_LE(painter.Ending(ending, 8), 8u);
}

INSTANTIATE_TEST_SUITE_P(
    TerminalPainter, EndingTest,
    ::testing::Values(EndingCase{"BelowTheLastLineWritten", 25, 10, 11},
                      EndingCase{"TallerTerminalHasRoomBelow", 30, 24, 25},
                      // The last row is written: the terminal scrolls one line.
                      EndingCase{"LastRowWritten", 25, 24, 24},
                      // Rows 6-25 shown, all written: scrolls under the last one.
                      EndingCase{"SmallTerminalAllWritten", 20, 24, 19},
                      // Rows 6-25 shown, row 23 the last written.
                      EndingCase{"SmallTerminalRow23Last", 20, 22, 18}),
    testing::NamedByWhat());

}  // namespace
}  // namespace veskor

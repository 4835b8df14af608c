#include "terminal_painter.hpp"

#include "cp437.hpp"

namespace veskor {

namespace {

// The PC's colour order (blue is 1, red 4) against ANSI's (red 1, blue 4).
constexpr uint8_t AnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

bool IsBlank(uint8_t character) {
  return character == ' ' || character == 0 || character == 255;
}

// A small appender for the signal-safe ending: no allocation, no library.
struct Writer {
  char* buffer;
  size_t capacity;
  size_t length = 0;
  void Add(const char* text) {
    while (*text != '\0' && length < capacity) buffer[length++] = *text++;
  }
  void AddNumber(int value) {
    char digits[12];
    int count = 0;
    do {
      digits[count++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value > 0 && count < 12);
    while (count > 0 && length < capacity) buffer[length++] = digits[--count];
  }
};

void AppendNumber(std::string& out, int value) {
  char digits[12];
  Writer w{digits, sizeof digits};
  w.AddNumber(value);
  out.append(digits, w.length);
}

// Colours that are neither black, grey nor white; without colours they are shown bold,
// so that the highlighted row stands out beside its brackets.
bool IsColoured(uint8_t foreground) {
  return (foreground & 7) != 0 && (foreground & 7) != 7;
}

}  // namespace

TerminalPainter::TerminalPainter() {
  for (auto& row : shown_) {
    for (Cell& cell : row) cell = Cell{0, 0};
  }
}

void TerminalPainter::Resize(int rows, int columns) {
  rows_ = rows > 0 ? rows : ScreenRows;
  columns_ = columns > 0 ? columns : ScreenColumns;
  redraw_ = true;
}

void TerminalPainter::SetStyle(const TextStyle& style) {
  style_ = style;
  redraw_ = true;
}

// SGR for a PC attribute: bits 0-3 foreground (bit 3 bright: 90-97), 4-6 background,
// 7 blink. It starts from a reset, so nothing of an earlier attribute survives.
void TerminalPainter::AppendAttribute(std::string& out, uint8_t attribute) const {
  const uint8_t foreground = attribute & 15;
  const uint8_t background = (attribute >> 4) & 7;
  out += "\x1b[0";
  if (style_.colour) {
    out += ';';
    AppendNumber(out, (foreground & 8 ? 90 : 30) + AnsiColour[foreground & 7]);
    out += ';';
    AppendNumber(out, 40 + AnsiColour[background]);
  } else if (IsColoured(foreground)) {
    out += ";1";
  }
  if (attribute & 0x80) out += ";5";
  out += 'm';
}

void TerminalPainter::AppendGlyph(std::string& out, uint8_t character) {
  if (style_.utf8) {
    out += Cp437ToUtf8(character);
    return;
  }
  const char line = Cp437ToLineDrawing(character);
  const int lineDrawing = line != 0 ? 1 : 0;
  if (terminalLineDrawing_ != lineDrawing) {
    out += lineDrawing ? "\x1b(0" : "\x1b(B";  // G0: DEC special graphics, or ASCII
    terminalLineDrawing_ = lineDrawing;
  }
  out += line != 0 ? line : Cp437ToAscii(character);
}

void TerminalPainter::MoveTo(std::string& out, int row, int column) {
  if (row == terminalRow_ && column == terminalColumn_) return;
  out += "\x1b[";  // CUP: cursor position, 1-based
  AppendNumber(out, row + 1);
  out += ';';
  AppendNumber(out, column + 1);
  out += 'H';
  terminalRow_ = row;
  terminalColumn_ = column;
}

void TerminalPainter::Paint(std::string& out) {
  const int rows = VisibleRows();
  const int columns = VisibleColumns();
  const int first = FirstShownRow();
  const bool redraw = redraw_;
  if (redraw) {
    out += "\x1b[0m";  // SGR reset: what follows erases in the terminal's own colours
    if (takeOver_) {
      // Line feeds on the last row push what the terminal showed into its history.
      terminalRow_ = -1;
      MoveTo(out, rows_ - 1, 0);
      out.append(static_cast<size_t>(rows_), '\n');
      takeOver_ = false;
    }
    // Cursor home, erase the whole display: nothing outside the 80x25 screen is left.
    out += "\x1b[H\x1b[2J";
    terminalRow_ = 0;
    terminalColumn_ = 0;
    terminalAttribute_ = -1;
    terminalCursorVisible_ = -1;
    terminalLineDrawing_ = -1;
    redraw_ = false;
  }
  bool hidden = false;
  // r counts the screen's rows, t the terminal's.
  for (int r = first, t = 0; t < rows; ++r, ++t) {
    for (int c = 0; c < columns; ++c) {
      const Cell cell = cells_[r][c];
      if (!redraw && cell == shown_[r][c]) continue;
      if (!hidden && terminalCursorVisible_ != 0) {
        out += "\x1b[?25l";  // DECTCEM off while drawing
        terminalCursorVisible_ = 0;
      }
      hidden = true;
      // A short gap of unchanged cells in the current colours is cheaper to write again
      // than to jump over.
      if (t == terminalRow_ && c > terminalColumn_ && c - terminalColumn_ <= 4) {
        bool same = true;
        for (int k = terminalColumn_; k < c; ++k)
          same = same && cells_[r][k].attribute == terminalAttribute_;
        for (int k = terminalColumn_; same && k < c; ++k) AppendGlyph(out, cells_[r][k].character);
        if (same) terminalColumn_ = c;
      }
      MoveTo(out, t, c);
      if (terminalAttribute_ != cell.attribute) {
        AppendAttribute(out, cell.attribute);
        terminalAttribute_ = cell.attribute;
      }
      AppendGlyph(out, cell.character);
      shown_[r][c] = cell;
      // In the last column the terminal waits to wrap; its position is then unsure.
      if (c + 1 < columns_) {
        ++terminalColumn_;
      } else {
        terminalRow_ = -1;
      }
    }
  }
  if (beep_) {
    out += '\a';
    beep_ = false;
  }
  if (cursorVisible_) {
    const int shownRow = cursor_.row - 1 - first;
    const int row = shownRow < 0 ? 0 : shownRow < rows ? shownRow : rows - 1;
    const int column = cursor_.column - 1 < columns ? cursor_.column - 1 : columns - 1;
    MoveTo(out, row, column);
    if (terminalCursorVisible_ != 1) {
      out += "\x1b[?25h";  // DECTCEM on
      terminalCursorVisible_ = 1;
    }
  } else if (terminalCursorVisible_ != 0) {
    out += "\x1b[?25l";
    terminalCursorVisible_ = 0;
  }
}

size_t TerminalPainter::Ending(char* buffer, size_t capacity) const {
  Writer w{buffer, capacity};
  const int first = FirstShownRow();
  int last = -1;  // the terminal's last row with text on it
  for (int t = 0; t < VisibleRows(); ++t) {
    for (int c = 0; c < VisibleColumns(); ++c) {
      if (!IsBlank(cells_[first + t][c].character)) last = t;
    }
  }
  const int below = last + 1;
  // The shell's text after the run is ASCII again, not line drawing.
  if (!style_.utf8) w.Add("\x1b(B");
  w.Add("\x1b[0m\x1b[");
  if (below < rows_) {
    w.AddNumber(below + 1);
    w.Add(";1H");
  } else {
    // Below the terminal's last row: scroll one line up to make room.
    w.AddNumber(rows_);
    w.Add(";1H\r\n");
  }
  w.Add("\x1b[J\x1b[?25h");  // erase below, cursor shown
  return w.length;
}

}  // namespace veskor

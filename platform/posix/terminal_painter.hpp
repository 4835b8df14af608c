// The escape sequences that show the console's 80x25 cells on an ANSI terminal: code
// page 437 glyphs as UTF-8 (or ASCII and VT100 line drawing where the locale is not
// UTF-8), PC colours as SGR colours (or none), the cursor with DECTCEM. The painter
// remembers what the terminal shows, so that a paint sends only what changed.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "host_environment.hpp"
#include "platform/services.hpp"

namespace veskor {

class TerminalPainter {
 public:
  TerminalPainter();

  // The terminal's size. A terminal with fewer than 25 rows shows the bottom rows of the
  // screen, where the newest text and the hints are, as a scrolling terminal keeps them;
  // one with fewer than 80 columns cuts them at the right. The next paint draws anew.
  void Resize(int rows, int columns);
  // How glyphs and colours are sent; the next paint draws everything anew.
  void SetStyle(const TextStyle& style);
  // The terminal's content is unknown (resized, or the screen lost): redraw it all.
  void Invalidate() { redraw_ = true; }
  // The terminal holds someone else's text (at the start, after a stop): it is first
  // scrolled up into the terminal's history, then everything is drawn.
  void TakeOver() { redraw_ = takeOver_ = true; }

  // Positions as the Display gets them (ScreenPosition: column and row from 1).
  void Put(ScreenPosition at, Cell cell) { cells_[at.row - 1][at.column - 1] = cell; }
  void PlaceCursor(ScreenPosition at) { cursor_ = at; }
  void ShowCursor(bool visible) { cursorVisible_ = visible; }
  void Beep() { beep_ = true; }

  // Appends what brings the terminal up to date; nothing when it already is. The cursor
  // stays hidden while cells are drawn.
  void Paint(std::string& out);

  // The hand-back at the end of a run: attributes reset, the cursor shown at the start of
  // the line below the last one written, the rest of the terminal cleared. Builds it in
  // buffer without allocating, so that a signal handler may call it; returns the length.
  size_t Ending(char* buffer, size_t capacity) const;

  int Rows() const { return rows_; }
  int Columns() const { return columns_; }

 private:
  int VisibleRows() const { return rows_ < ScreenRows ? rows_ : ScreenRows; }
  int VisibleColumns() const { return columns_ < ScreenColumns ? columns_ : ScreenColumns; }
  // The screen row shown on the terminal's first row.
  int FirstShownRow() const { return ScreenRows - VisibleRows(); }
  void MoveTo(std::string& out, int row, int column);
  void AppendGlyph(std::string& out, uint8_t character);
  void AppendAttribute(std::string& out, uint8_t attribute) const;

  // Row by row, from 0, as the terminal's own rows and columns are counted below.
  Cell cells_[ScreenRows][ScreenColumns];  // what the console holds
  Cell shown_[ScreenRows][ScreenColumns];  // what the terminal shows, unless redraw_
  bool redraw_ = true;
  bool takeOver_ = true;
  int rows_ = ScreenRows;
  int columns_ = ScreenColumns;
  ScreenPosition cursor_;
  bool cursorVisible_ = true;
  bool beep_ = false;
  TextStyle style_;

  // The terminal's own state as far as the painter knows it; -1 for unknown.
  int terminalRow_ = -1;
  int terminalColumn_ = -1;
  int terminalAttribute_ = -1;
  int terminalCursorVisible_ = -1;
  int terminalLineDrawing_ = -1;  // 1: the VT100 line-drawing set is selected
};

}  // namespace veskor

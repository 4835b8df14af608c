// The console's stand-ins where no terminal is at hand (a script, a pipe, ssh without a
// tty): the screen is kept only as the cells put, there is no keyboard, so the list ends
// as Esc does, and at the end the screen's text goes to standard error for the log.
#pragma once

#include <stdio.h>

#include "host_environment.hpp"
#include "platform/services.hpp"

namespace veskor {

using ScreenCells = Cell[kScreenRows][kScreenColumns];

class HeadlessDisplay final : public Display {
 public:
  void PutCell(ScreenPosition at, Cell cell) override { cells_[at.row][at.column] = cell; }
  void PlaceCursor(ScreenPosition) override {}
  void ShowCursor(bool) override {}
  void Beep() override {}
  void Flush() override {}

  const ScreenCells& Cells() const { return cells_; }

 private:
  ScreenCells cells_;
};

class NoKeyboard final : public Keyboard {
 public:
  bool KeyWaiting() override { return false; }
  int16_t NextKey() override { return 27; }  // Esc, with nothing after it
  bool BreakPending() override { return false; }
  void AcknowledgeBreak() override {}
};

// The screen's rows as text, trailing blanks and blank rows left off: UTF-8, or with
// utf8 false (a locale whose character set is not UTF-8), the nearest ASCII.
void WriteScreenText(const ScreenCells& cells, FILE* out, bool utf8 = true);

// Ends the process after writing the display's screen text to standard error, in the
// style's character set.
class HeadlessProcess final : public Process {
 public:
  explicit HeadlessProcess(const HeadlessDisplay& display, const TextStyle& style = {})
      : display_(display), utf8_(style.utf8) {}
  [[noreturn]] void Exit(uint8_t code) override;

 private:
  const HeadlessDisplay& display_;
  bool utf8_;
};

}  // namespace veskor

// The console's stand-ins where no terminal is at hand (a script, a pipe, ssh without a
// tty): the screen lives only in the console's model, there is no keyboard, so the list
// ends as Esc does, and at the end the screen's text goes to standard error for the log.
#pragma once

#include <stdio.h>

#include "platform/services.hpp"

namespace veskor {

using ScreenCells = Cell[ScreenRows][ScreenColumns];

class HeadlessDisplay final : public Display {
 public:
  void PutCell(ScreenPosition, Cell) override {}
  void PlaceCursor(ScreenPosition) override {}
  void ShowCursor(bool) override {}
  void Beep() override {}
  void Flush() override {}
};

class NoKeyboard final : public Keyboard {
 public:
  bool KeyWaiting() override { return false; }
  int16_t NextKey() override { return 27; }  // Esc, with nothing after it
  bool BreakPending() override { return false; }
  void AcknowledgeBreak() override {}
};

// The screen's rows as text, trailing blanks and blank rows left off: UTF-8, or in a locale
// whose character set is not UTF-8 the nearest ASCII.
void WriteScreenText(const ScreenCells& cells, FILE* out);

// Ends the process after writing the screen's text to standard error, in the locale's
// character set. The entry point attaches the console's cells once it has made it.
class HeadlessProcess final : public Process {
 public:
  void Attach(const ScreenCells& cells) { cells_ = &cells; }
  [[noreturn]] void Exit(uint8_t code) override;
  // Holds SIGINT, SIGTERM, SIGHUP and SIGQUIT back, which end the process here.
  void HoldEnds(bool held) override;

 private:
  const ScreenCells* cells_ = nullptr;
};

}  // namespace veskor

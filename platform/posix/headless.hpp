// The console's stand-ins where no terminal is at hand (a script, a pipe, ssh without a
// tty): the screen lives only in the console's model, there is no keyboard, so the list
// ends as Esc does, and at the end the screen's text goes to standard error for the log.
#pragma once

#include <stdio.h>

#include "console/console.hpp"
#include "platform/services.hpp"

namespace veskor {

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

// The screen's rows as UTF-8 text, trailing blanks and blank rows left off.
void WriteScreenText(const Screen& screen, FILE* out);

class HeadlessProcess final : public Process {
 public:
  void Attach(const Console& console) { console_ = &console; }
  [[noreturn]] void Exit(uint8_t code) override;

 private:
  const Console* console_ = nullptr;
};

}  // namespace veskor

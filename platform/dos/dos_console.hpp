// The PC screen, keyboard and process end for the console: cells written straight into
// video memory, the cursor through INT 10h, keys through INT 16h, the end through
// INT 21h AH=4Ch.
#pragma once

#include <stdint.h>

#include "platform/services.hpp"

namespace veskor::dos {

class DosDisplay final : public Display {
 public:
  // Sets a text mode when the screen is in another one, and makes the screen hold what
  // the console's model starts with (blanks, light grey on black), so that the two agree
  // from the first cell on.
  void Start();

  void PutCell(ScreenPosition at, Cell cell) override;
  void PlaceCursor(ScreenPosition at) override;
  void ShowCursor(bool visible) override;
  void Beep() override;
  void Flush() override;

 private:
  uint16_t segment_ = 0xB800;
  uint16_t base_ = 0;  // offset of the active page
  uint8_t page_ = 0;
  ScreenPosition cursor_;
  // The BIOS cursor is placed once before each key read and at the end, not after
  // every character.
  bool cursorMoved_ = false;
};

class DosKeyboard final : public Keyboard {
 public:
  bool KeyWaiting() override;
  int16_t NextKey() override;
  bool BreakPending() override;
  void AcknowledgeBreak() override;

 private:
  // The next key word without taking it; Ctrl-Break's markers are dropped.
  bool PeekKeyWord(uint16_t& key);

  int16_t scanCode_ = -1;  // the second half of an extended key, while it waits
};

class DosProcess final : public Process {
 public:
  [[noreturn]] void Exit(uint8_t code) override;
};

}  // namespace veskor::dos

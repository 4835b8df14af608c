// The 80x25 text-screen model with its operations. The screen semantics (wrapping,
// scrolling, line insertion, bell, backspace) live here, once, for every build; a Display
// only shows the cells and the cursor.
#pragma once

#include <stdint.h>

#include "platform/services.hpp"
#include "platform/text.hpp"

namespace veskor {

// The PC text colours used by the program.
inline constexpr uint8_t LightGrey = 7;
inline constexpr uint8_t LightRed = 12;
inline constexpr uint8_t White = 15;
// The background the run sets up: SetBackground keeps the low three bits, 1 (blue).
inline constexpr uint8_t RunBackground = 9;

// The exit code of a run that a break ended.
inline constexpr uint8_t BreakExitCode = 255;

struct Screen {
  Cell cells[ScreenRows][ScreenColumns];
  uint8_t cursorColumn = 1;  // 1-based, as the console operations count
  uint8_t cursorRow = 1;
  bool cursorVisible = true;
};

class Console {
 public:
  Console(Display& display, Keyboard& keyboard, Process& process);

  void ClearScreen();
  // 1-based; a position off the screen is ignored.
  void MoveCursor(uint8_t column, uint8_t row);
  void SetForeground(uint8_t colour);
  void SetBackground(uint8_t colour);
  void InsertLine();
  void WriteText(const char* text);
  template <uint16_t N>
  void WriteText(const Text<N>& text) {
    for (uint16_t i = 0; i < text.Length(); ++i) WriteChar(text.At(i));
  }
  void WriteChar(uint8_t code);
  // WriteText, then EndLine.
  void WriteLine(const char* text);
  void WriteNumber(int32_t value, uint8_t width);
  void EndLine();
  bool KeyWaiting();
  uint8_t NextKey();
  void SetCursorVisible(bool visible);

  // While held, a break (or the platform's request to end) waits: the save is never cut
  // off before its outcome is on the screen. Released, one that came meanwhile ends the
  // run at once, as it would have.
  void HoldBreaks(bool held);

  // Shows what is pending and ends the process; the entry point ends a run with it.
  [[noreturn]] void Exit(uint8_t code);

  const Screen& Model() const { return screen_; }
  uint8_t Attribute() const { return attribute_; }

 private:
  void CheckBreak();
  [[noreturn]] void Break();
  void Put(uint8_t row, uint8_t column, Cell cell);  // 0-based, as the cells are kept
  void LineFeed();
  void ScrollUp();
  void SyncCursor();

  Display& display_;
  Keyboard& keyboard_;
  Process& process_;
  Screen screen_;
  uint8_t attribute_ = 0x07;
  bool breaksHeld_ = false;
};

}  // namespace veskor

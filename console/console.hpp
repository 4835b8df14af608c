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
  // Stored row by row from [0][0]; a cell is named by its position through At.
  Cell cells[ScreenRows][ScreenColumns];
  ScreenPosition cursor;
  bool cursorVisible = true;

  const Cell& At(ScreenPosition at) const { return cells[at.row - 1][at.column - 1]; }
  Cell& At(ScreenPosition at) { return cells[at.row - 1][at.column - 1]; }
};

class Console {
 public:
  Console(Display& display, Keyboard& keyboard, Process& process);

  void ClearScreen();
  // A position off the screen is ignored.
  void MoveCursor(ScreenPosition at);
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
  void Put(ScreenPosition at, Cell cell);
  void CopyRow(uint8_t from, uint8_t to);
  void BlankRow(uint8_t row);  // in the current colours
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

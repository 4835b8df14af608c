/*
 * Emulates a colour text screen on top of a display, a keyboard and a process. Text and numbers go
 * through WriteChar, and cell changes through Put, which updates the held copy in screen_ and
 * forwards only real differences. Writing, clearing and key calls first check for a pending break,
 * so they may end the process instead of returning, unless HoldBreaks is in force.
 */
#include "console/console.hpp"

namespace veskor {

Console::Console(Display& display, Keyboard& keyboard, Process& process)
    : display_(display), keyboard_(keyboard), process_(process) {}

void Console::Put(ScreenPosition at, Cell cell) {
  Cell& held = screen_.At(at);
  // Relies on the held copy matching the display: a cell changed there by other means would stay
  // stale.
  if (held == cell) return;
  held = cell;
  display_.PutCell(at, cell);
}

void Console::SyncCursor() {
  display_.PlaceCursor(screen_.cursor);
}

void Console::CheckBreak() {
  if (!breaksHeld_ && keyboard_.BreakPending()) Break();
}

void Console::HoldBreaks(bool held) {
  breaksHeld_ = held;
  process_.HoldEnds(held);
  // Releasing the hold takes a break that came in meanwhile, so HoldBreaks(false) may not return.
  CheckBreak();
}

void Console::Break() {
  // Must come first: the writes below check for breaks themselves and would enter Break again
  // while it is pending.
  keyboard_.AcknowledgeBreak();
  WriteText("^C");
  EndLine();
  // The run ends here without the common ending; give the user a cursor back anyway.
  SetCursorVisible(true);
  Exit(BreakExitCode);
}

void Console::ClearScreen() {
  CheckBreak();
  for (uint8_t row = 1; row <= ScreenRows; ++row) BlankRow(row);
  screen_.cursor = ScreenPosition{};
  SyncCursor();
}

void Console::MoveCursor(ScreenPosition at) {
  // A position off the screen is ignored and the cursor stays, so Put is not given a cell outside
  // the screen.
  if (at.column < 1 || at.column > ScreenColumns || at.row < 1 || at.row > ScreenRows) return;
  screen_.cursor = at;
  SyncCursor();
}

void Console::SetForeground(uint8_t colour) {
  // Above 15 the colour blinks: value and 15, with the blink bit.
  const uint8_t foreground = colour > 15 ? static_cast<uint8_t>((colour & 15) | 0x80) : colour;
  // The mask keeps only the background, so an earlier blink bit goes too. From 0x1F, colour 12
  // gives 0x1C and colour 20 gives 0x94.
  attribute_ = static_cast<uint8_t>((attribute_ & 0x70) | foreground);
}

void Console::SetBackground(uint8_t colour) {
  attribute_ = static_cast<uint8_t>((attribute_ & 0x8F) | ((colour & 7) << 4));
}

void Console::CopyRow(uint8_t from, uint8_t to) {
  for (uint8_t column = 1; column <= ScreenColumns; ++column) {
    Put({.column = column, .row = to}, screen_.At({.column = column, .row = from}));
  }
}

void Console::BlankRow(uint8_t row) {
  const Cell blank{' ', attribute_};
  for (uint8_t column = 1; column <= ScreenColumns; ++column) {
    Put({.column = column, .row = row}, blank);
  }
}

void Console::ScrollUp() {
  // Goes from the top down, so each row is copied before it is overwritten.
  for (uint8_t row = 1; row < ScreenRows; ++row) CopyRow(static_cast<uint8_t>(row + 1), row);
  BlankRow(ScreenRows);
}

void Console::InsertLine() {
  CheckBreak();
  const uint8_t cursorRow = screen_.cursor.row;
  // Goes from the bottom up for the same reason; the bottom row's old content is lost and the
  // cursor stays put.
  for (uint8_t row = ScreenRows; row > cursorRow; --row) {
    CopyRow(static_cast<uint8_t>(row - 1), row);
  }
  BlankRow(cursorRow);
}

void Console::LineFeed() {
  if (screen_.cursor.row == ScreenRows) {
    ScrollUp();
  } else {
    ++screen_.cursor.row;
  }
}

void Console::WriteChar(uint8_t code) {
  CheckBreak();
  switch (code) {
    case 7:
      display_.Beep();
      return;
    case 8:
      if (screen_.cursor.column > 1) --screen_.cursor.column;
      break;
    case 10:
      LineFeed();
      break;
    case 13:
      screen_.cursor.column = 1;
      break;
    default:
      Put(screen_.cursor, Cell{code, attribute_});
      // The wrap happens at once, so a character in the bottom right corner scrolls the screen.
      if (screen_.cursor.column == ScreenColumns) {
        screen_.cursor.column = 1;
        LineFeed();
      } else {
        ++screen_.cursor.column;
      }
      break;
  }
  SyncCursor();
}

void Console::WriteText(const char* text) {
  while (*text != '\0') WriteChar(static_cast<uint8_t>(*text++));
}

void Console::WriteLine(const char* text) {
  WriteText(text);
  EndLine();
}

void Console::WriteNumber(int32_t value, uint8_t width) {
  char digits[12];
  uint8_t count = 0;
  // Work on the negative side so that the smallest value has a magnitude too.
  int32_t rest = value < 0 ? value : -value;
  do {
    // The remainder is zero or negative, so subtracting it gives the digit. Digits are collected
    // last first: -45 is held as "54-" and written backwards, after three blanks for width 6.
    digits[count++] = static_cast<char>('0' - rest % 10);
    rest /= 10;
  } while (rest != 0);
  if (value < 0) digits[count++] = '-';
  for (uint8_t pad = count; pad < width; ++pad) WriteChar(' ');
  while (count > 0) WriteChar(static_cast<uint8_t>(digits[--count]));
}

void Console::EndLine() {
  WriteChar(13);
  WriteChar(10);
}

bool Console::KeyWaiting() {
  CheckBreak();
  return keyboard_.KeyWaiting();
}

uint8_t Console::NextKey() {
  for (;;) {
    CheckBreak();
    // Shows what has been drawn before the wait for a key begins.
    display_.Flush();
    const int16_t key = keyboard_.NextKey();
    // BreakCode only wakes the wait: the next pass ends the run in CheckBreak, or waits again
    // while breaks are held.
    if (key != Keyboard::BreakCode) return static_cast<uint8_t>(key);
  }
}

void Console::SetCursorVisible(bool visible) {
  screen_.cursorVisible = visible;
  display_.ShowCursor(visible);
}

void Console::Exit(uint8_t code) {
  display_.Flush();
  process_.Exit(code);
  // An implementation that returned would break the run's contract; never go on.
  for (;;) {
  }
}

}  // namespace veskor

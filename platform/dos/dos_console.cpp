#include "dos_console.hpp"

#include "bios.hpp"
#include "dos_logic.hpp"
#include "interrupts.hpp"
#include "platform/keys.hpp"

namespace veskor::dos {

void DosDisplay::Start() {
  const uint8_t mode = PeekByte(BiosData, VideoModeByte);
  const uint8_t wanted = TextModeFor(mode);
  if (wanted != mode) Video(wanted);  // AH=00h: set video mode
  // Whatever the BIOS made of it (an adapter without colour keeps mode 7).
  segment_ = VideoSegment(PeekByte(BiosData, VideoModeByte));
  base_ = PeekWord(BiosData, RegenStartWord);
  page_ = PeekByte(BiosData, ActivePageByte);
  const Cell blank;
  for (uint8_t row = 1; row <= ScreenRows; ++row) {
    for (uint8_t column = 1; column <= ScreenColumns; ++column) {
      PutCell({.column = column, .row = row}, blank);
    }
  }
}

void DosDisplay::PutCell(ScreenPosition at, Cell cell) {
  // Video memory and the BIOS count cells from 0.
  const uint16_t cell0 = static_cast<uint16_t>((at.row - 1) * ScreenColumns + (at.column - 1));
  const uint16_t offset = static_cast<uint16_t>(base_ + cell0 * 2);
  PokeWord(segment_, offset, static_cast<uint16_t>(cell.character | (cell.attribute << 8)));
}

void DosDisplay::PlaceCursor(ScreenPosition at) {
  cursor_ = at;
  cursorMoved_ = true;
}

void DosDisplay::ShowCursor(bool visible) {
  // AH=01h: set cursor shape.
  Video(0x0100, 0, CursorShape(visible, PeekByte(BiosData, VideoModeByte)));
}

void DosDisplay::Beep() {
  // AH=0Eh: teletype output; the BIOS sounds code 7 and moves nothing.
  Video(0x0E07, static_cast<uint16_t>(page_ << 8));
}

void DosDisplay::Flush() {
  if (!cursorMoved_) return;
  cursorMoved_ = false;
  // AH=02h: set cursor position, BH page, DH row, DL column.
  Video(0x0200, static_cast<uint16_t>(page_ << 8), 0,
        static_cast<uint16_t>(((cursor_.row - 1) << 8) | (cursor_.column - 1)));
}

bool DosKeyboard::PeekKeyWord(uint16_t& key) {
  while (PeekKey(key)) {
    if (ClassifyBiosKey(key) != BiosKey::Marker) return true;
    ReadKey();
  }
  return false;
}

bool DosKeyboard::KeyWaiting() {
  uint16_t key;
  return scanCode_ >= 0 || PeekKeyWord(key);
}

int16_t DosKeyboard::NextKey() {
  if (scanCode_ >= 0) {
    const int16_t scanCode = scanCode_;
    scanCode_ = -1;
    return scanCode;
  }
  for (;;) {
    if (BreakPending()) return BreakCode;
    uint16_t key;
    if (!PeekKeyWord(key)) {
      // Nothing yet: give up the time slice under a multitasker (INT 2Fh AX=1680h;
      // plain DOS ignores it).
      uint16_t ax = 0x1680;
      asm volatile("int $0x2F" : "+a"(ax) : : "cc", "memory");
      continue;
    }
    ReadKey();
    switch (ClassifyBiosKey(key)) {
      case BiosKey::Extended:
        scanCode_ = static_cast<int16_t>(key >> 8);
        return KeyEscape;
      case BiosKey::Break:
        veskor_break_flag = 1;
        return BreakCode;
      default:
        return static_cast<int16_t>(key & 0xFF);
    }
  }
}

bool DosKeyboard::BreakPending() {
  return veskor_break_flag != 0;
}

void DosKeyboard::AcknowledgeBreak() {
  veskor_break_flag = 0;
  // The BIOS's own note of a Ctrl-Break from the keyboard: left set, DOS would find it
  // after the program's end and act on the break a second time.
  PokeByte(BiosData, BreakByte, PeekByte(BiosData, BreakByte) & 0x7F);
  scanCode_ = -1;
  uint16_t key;
  while (PeekKey(key)) ReadKey();
}

void DosProcess::Exit(uint8_t code) {
  RestoreInterruptHandlers();
  Terminate(code);
}

}  // namespace veskor::dos

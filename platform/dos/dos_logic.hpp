// The decisions of the DOS platform layer that need no DOS: how the command tail splits
// into words, which video mode and memory the screen uses, which cursor shape the BIOS
// gets, and which raw code a DOS call leaves. Kept free of hardware access so that the
// host tests check the very same code that VESKOR.COM runs.
#pragma once

#include <stdint.h>

#include "platform/result_codes.hpp"

namespace veskor::dos {

// The command tail at PSP:80h holds at most 127 characters after its length byte.
inline constexpr uint8_t MaxTailLength = 127;
// More words than this cannot fit into 127 characters with separators between them.
inline constexpr int MaxWords = 64;

// Splits the command tail into words at every code 0 to 32, with no quoting. The words
// are copied into buffer (at least MaxTailLength + 1 bytes), each 0-terminated; words
// receives a pointer to each (at least MaxWords entries). Returns the count of words.
inline int SplitCommandTail(const uint8_t* tail, uint8_t length, char* buffer, const char** words) {
  if (length > MaxTailLength) length = MaxTailLength;
  int count = 0;
  bool inWord = false;
  for (uint8_t i = 0; i < length; ++i) {
    const uint8_t c = tail[i];
    if (c <= 32) {
      buffer[i] = '\0';
      inWord = false;
    } else {
      buffer[i] = static_cast<char>(c);
      if (!inWord) words[count++] = &buffer[i];
      inWord = true;
    }
  }
  buffer[length] = '\0';
  return count;
}

// BIOS video modes: 0-3 are the colour text modes (0 and 1 with 40 columns), 7 is the
// monochrome text mode.
inline constexpr uint8_t MonoMode = 7;

// The mode the console runs in, given the current one. A graphics mode becomes mode 3;
// the 40-column text modes become their 80-column twins, since the screen has 80
// columns and a 40-column mode would show only garbled halves of its rows.
inline uint8_t TextModeFor(uint8_t mode) {
  switch (mode) {
    case 2:
    case 3:
    case MonoMode:
      return mode;
    case 0:
      return 2;
    default:
      return 3;
  }
}

inline uint16_t VideoSegment(uint8_t mode) {
  return mode == MonoMode ? 0xB000 : 0xB800;
}

// INT 10h AH=01h: CH start line, CL end line; bit 5 of CH hides the cursor.
inline uint16_t CursorShape(bool visible, uint8_t mode) {
  if (!visible) return 0x2000;
  return mode == MonoMode ? 0x0C0D : 0x0607;
}

// The raw code one INT 21h request leaves pending. A critical error that the INT 24h
// handler failed has left its own code (150 + n), which says more than the generic
// "fail on INT 24h" that DOS returns for the call itself.
inline uint16_t ResultCode(bool carry, uint16_t ax, uint16_t criticalCode) {
  if (!carry) return 0;
  return criticalCode != 0 ? criticalCode : ax;
}

// The DOS version as the start-up code keeps it from INT 21h AH=30h: the major version in
// the high byte, the minor one (in hundredths: 3.30 is 3 and 30) in the low byte. The
// start-up code refuses anything before 3.10.
inline constexpr uint16_t DosVersion(uint8_t major, uint8_t minor) {
  return static_cast<uint16_t>(major << 8 | minor);
}

// INT 21h AH=68h, commit a file, came with DOS 3.30. Before it the save's close is what
// writes the DOS buffers to the disk.
inline bool HasCommitCall(uint16_t dosVersion) {
  return dosVersion >= DosVersion(3, 30);
}

// The raw code of a commit: "invalid function" from a DOS that reports 3.30 or later
// but has no commit call (a SETVER'd version, a DOS look-alike) means nothing was
// committed, and the close writes the buffers; it is no failed save.
inline uint16_t CommitResultCode(bool carry, uint16_t ax, uint16_t criticalCode) {
  if (carry && criticalCode == 0 && ax == dos_code::InvalidFunction) return 0;
  return ResultCode(carry, ax, criticalCode);
}

// What one key word from INT 16h (scan code high, character code low) gives the core.
enum class BiosKey : uint8_t {
  Marker,     // 0000h: the BIOS's mark of a Ctrl-Break, noted by INT 1Bh already
  Break,      // Ctrl-C: a break, as DOS itself takes it
  Extended,   // character code 0: 27 now, the scan code on the next read
  Character,  // the character code
};

inline BiosKey ClassifyBiosKey(uint16_t key) {
  if (key == 0) return BiosKey::Marker;
  const uint8_t character = static_cast<uint8_t>(key);
  if (character == 0) return BiosKey::Extended;
  if (character == 3) return BiosKey::Break;
  return BiosKey::Character;
}

// The program's own 64 KiB segment for code, data and stack, in paragraphs from the PSP
// on; the image's 61,440 bytes lie in the segment after it.
inline constexpr uint16_t ProgramParagraphs = 0x1000;

}  // namespace veskor::dos

// Output and parsing for the DOS test helpers: characters to standard output through
// INT 21h AH=02h (so a batch file can redirect them), hexadecimal words from the command
// tail.
#pragma once

#include <stdint.h>

#include "bios.hpp"
#include "dos_logic.hpp"

namespace veskor::dos::helpers {

inline void PutChar(char c) {
  uint16_t ax = 0x0200;
  asm volatile("int $0x21"
               : "+a"(ax)
               : "d"(static_cast<uint16_t>(static_cast<uint8_t>(c)))
               : "cc", "memory");
}

inline void Print(const char* text) {
  while (*text != '\0') PutChar(*text++);
}

inline void PrintLine(const char* text) {
  Print(text);
  Print("\r\n");
}

inline void PrintHex(uint32_t value, int digits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
    PutChar("0123456789ABCDEF"[(value >> shift) & 15]);
  }
}

// A word of hexadecimal digits; false when it holds anything else or is too long.
inline bool ParseHex(const char* word, uint16_t& value) {
  value = 0;
  int digits = 0;
  for (; *word != '\0'; ++word, ++digits) {
    const char c = *word;
    uint16_t digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<uint16_t>(c - '0');
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<uint16_t>(c - 'A' + 10);
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<uint16_t>(c - 'a' + 10);
    } else {
      return false;
    }
    value = static_cast<uint16_t>(value << 4 | digit);
  }
  return digits > 0 && digits <= 4;
}

// The program's command tail as words.
struct CommandLine {
  char buffer[MaxTailLength + 1];
  const char* words[MaxWords];
  int count = 0;

  void Read() {
    uint8_t tail[MaxTailLength];
    const uint16_t psp = CodeSegment();
    for (uint8_t i = 0; i < MaxTailLength; ++i) tail[i] = PeekByte(psp, 0x81 + i);
    count = SplitCommandTail(tail, PeekByte(psp, 0x80), buffer, words);
  }
};

}  // namespace veskor::dos::helpers

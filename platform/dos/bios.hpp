// Small real-mode helpers for the DOS platform layer: far memory access and the few
// BIOS and DOS calls that need no more than registers.
#pragma once

#include <stdint.h>

namespace veskor::dos {

// The BIOS data area.
inline constexpr uint16_t BiosData = 0x0040;
inline constexpr uint16_t VideoModeByte = 0x49;    // current video mode
inline constexpr uint16_t RegenStartWord = 0x4E;   // offset of the active page
inline constexpr uint16_t CursorShapeWord = 0x60;  // CH start line, CL end line
inline constexpr uint16_t ActivePageByte = 0x62;
inline constexpr uint16_t BreakByte = 0x71;  // bit 7: Ctrl-Break pressed, set by the BIOS

inline uint8_t PeekByte(uint16_t segment, uint16_t offset) {
  uint8_t value;
  asm volatile("movw %w1, %%gs\n\tmovb %%gs:(%2), %0"
               : "=q"(value)
               : "r"(segment), "r"(static_cast<uint32_t>(offset))
               : "memory");
  return value;
}

inline uint16_t PeekWord(uint16_t segment, uint16_t offset) {
  uint16_t value;
  asm volatile("movw %w1, %%gs\n\tmovw %%gs:(%2), %w0"
               : "=r"(value)
               : "r"(segment), "r"(static_cast<uint32_t>(offset))
               : "memory");
  return value;
}

inline void PokeByte(uint16_t segment, uint16_t offset, uint8_t value) {
  asm volatile("movw %w0, %%gs\n\tmovb %2, %%gs:(%1)"
               :
               : "r"(segment), "r"(static_cast<uint32_t>(offset)), "q"(value)
               : "memory");
}

inline void PokeWord(uint16_t segment, uint16_t offset, uint16_t value) {
  asm volatile("movw %w0, %%gs\n\tmovw %w2, %%gs:(%1)"
               :
               : "r"(segment), "r"(static_cast<uint32_t>(offset)), "r"(value)
               : "memory");
}

inline uint16_t CodeSegment() {
  uint16_t segment;
  asm("movw %%cs, %w0" : "=r"(segment));
  return segment;
}

// INT 10h with AX, BX, CX and DX as given; returns AX.
inline uint16_t Video(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
  // Some BIOSes lose BP and SI/DI in INT 10h; keep everything but AX.
  asm volatile(
      "pushl %%ebp\n\tpushl %%esi\n\tpushl %%edi\n\tint $0x10\n\t"
      "popl %%edi\n\tpopl %%esi\n\tpopl %%ebp"
      : "+a"(ax)
      : "b"(bx), "c"(cx), "d"(dx)
      : "cc", "memory");
  return ax;
}

// INT 16h AH=01h: the next key word without taking it, or false when none waits.
inline bool PeekKey(uint16_t& key) {
  uint16_t ax = 0x0100;
  uint8_t none;
  asm volatile("int $0x16\n\tsetz %1" : "+a"(ax), "=q"(none) : : "cc", "memory");
  key = ax;
  return none == 0;
}

// INT 16h AH=00h: takes the next key word, waiting for one.
inline uint16_t ReadKey() {
  uint16_t ax = 0x0000;
  asm volatile("int $0x16" : "+a"(ax) : : "cc", "memory");
  return ax;
}

// INT 16h AH=05h: puts a key word into the BIOS buffer; false when the buffer is full.
inline bool StuffKey(uint16_t key) {
  uint16_t ax = 0x0500;
  asm volatile("int $0x16" : "+a"(ax) : "c"(key) : "cc", "memory");
  return (ax & 0xFF) == 0;
}

// INT 21h AH=4Ch.
[[noreturn]] inline void Terminate(uint8_t code) {
  asm volatile("int $0x21" : : "a"(static_cast<uint16_t>(0x4C00 | code)) : "memory");
  __builtin_unreachable();
}

}  // namespace veskor::dos

// The interrupt vectors that VESKOR.COM takes over for its run: INT 1Bh and INT 23h for
// Ctrl-Break, INT 24h for critical disk errors. The handlers live in handlers.S.
#pragma once

#include <stdint.h>

#include "bios.hpp"

extern "C" {
// Set by the Ctrl-Break handlers, cleared by the keyboard once the console has acted.
extern volatile uint8_t veskor_break_flag;
// 150 + the critical error number, left by the INT 24h handler for the file layer.
extern volatile uint16_t veskor_critical_code;
// The INT 1Bh vector from before the run, as segment:offset.
extern volatile uint32_t veskor_old_int1b;
void veskor_break_handler();
void veskor_critical_handler();
}

namespace veskor::dos {

// segment:offset of interrupt vector number, through INT 21h AH=35h.
uint32_t GetVector(uint8_t number);
// Through INT 21h AH=25h.
void SetVector(uint8_t number, uint32_t vector);

// The vector of a handler in this program: its offset in the program's own code segment.
inline uint32_t Here(void (*handler)()) {
  return (static_cast<uint32_t>(CodeSegment()) << 16) |
         static_cast<uint16_t>(reinterpret_cast<uintptr_t>(handler));
}

// DOS puts back INT 23h and INT 24h from the PSP when the program ends, but not INT 1Bh:
// RestoreInterruptHandlers does that, and every end of the run calls it.
void InstallInterruptHandlers();
void RestoreInterruptHandlers();

// Takes the code the INT 24h handler left (0 when none) and resets it.
uint16_t TakeCriticalCode();

}  // namespace veskor::dos

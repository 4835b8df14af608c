/*
 * Points the break and critical-error vectors at the program's handlers, keeps the old INT 1Bh
 * vector for the way out, and hands on a critical code once.
 */
#include "interrupts.hpp"

#include "bios.hpp"

namespace veskor::dos {

uint32_t GetVector(uint8_t number) {
  uint16_t segment;
  uint16_t offset;
  // DOS answers in ES:BX; ES is put back because the string instructions in runtime.cpp need it
  // equal to DS.
  asm volatile("pushw %%es\n\tint $0x21\n\tmovw %%es, %w0\n\tpopw %%es"
               : "=r"(segment), "=b"(offset)
               : "a"(static_cast<uint16_t>(0x3500 | number))
               : "cc", "memory");
  return (static_cast<uint32_t>(segment) << 16) | offset;
}

void SetVector(uint8_t number, uint32_t vector) {
  asm volatile("pushw %%ds\n\tmovw %w1, %%ds\n\tint $0x21\n\tpopw %%ds"
               :
               : "a"(static_cast<uint16_t>(0x2500 | number)),
                 "r"(static_cast<uint16_t>(vector >> 16)), "d"(static_cast<uint16_t>(vector))
               : "cc", "memory");
}

void InstallInterruptHandlers() {
  veskor_break_flag = 0;
  veskor_critical_code = 0;
  // Read before INT 1Bh is replaced, or the program's own handler would be saved as the old one.
  veskor_old_int1b = GetVector(0x1B);
  SetVector(0x1B, Here(veskor_break_handler));
  SetVector(0x23, Here(veskor_break_handler));
  SetVector(0x24, Here(veskor_critical_handler));
}

void RestoreInterruptHandlers() {
  if (veskor_old_int1b != 0) SetVector(0x1B, veskor_old_int1b);
}

uint16_t TakeCriticalCode() {
  const uint16_t code = veskor_critical_code;
  // Left set, the code would be reported for a later failing request.
  veskor_critical_code = 0;
  return code;
}

}  // namespace veskor::dos

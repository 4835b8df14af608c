// CHANGE.COM, a test helper: stays resident and, whenever a file is opened for writing
// alone (VESKOR's save), appends a byte to it first (see change_on_save_handler.S), so the
// driver on disk has changed between the load and the save.
#include "interrupts.hpp"

using namespace veskor::dos;

extern "C" {
extern uint32_t change_on_save_old_int21;
void change_on_save_handler();
}

extern "C" [[noreturn]] void DosMain() {
  change_on_save_old_int21 = GetVector(0x21);
  SetVector(0x21, Here(change_on_save_handler));
  // INT 21h AH=31h: terminate and stay resident with the program's whole 64 KiB.
  asm volatile("int $0x21"
               :
               : "a"(static_cast<uint16_t>(0x3100)), "d"(uint16_t{0x1000})
               : "memory");
  __builtin_unreachable();
}

// NOCOMMIT.COM, a test helper: stays resident and makes DOS look like one without the
// commit call (INT 21h AH=68h), counting the calls at 0040:00F0 (see no_commit_handler.S)
// for SCRDUMP.COM to dump with the BIOS data.
#include "bios.hpp"
#include "interrupts.hpp"

using namespace veskor::dos;

extern "C" {
extern uint32_t no_commit_old_int21;
void no_commit_handler();
}

extern "C" [[noreturn]] void DosMain() {
  PokeWord(BiosData, 0xF0, 0);
  no_commit_old_int21 = GetVector(0x21);
  SetVector(0x21, Here(no_commit_handler));
  // INT 21h AH=31h: terminate and stay resident with the program's whole 64 KiB.
  asm volatile("int $0x21"
               :
               : "a"(static_cast<uint16_t>(0x3100)), "d"(uint16_t{0x1000})
               : "memory");
  __builtin_unreachable();
}

// HOGMEM.COM, a test helper: stays resident and keeps all free memory but the last
// 112 KB, so that the program run next gets less than it needs.
#include "bios.hpp"

using namespace veskor::dos;

extern "C" [[noreturn]] void DosMain() {
  constexpr uint16_t FreeParagraphs = 0x1C00;  // paragraphs left free
  const uint16_t psp = CodeSegment();
  const uint16_t available = static_cast<uint16_t>(PeekWord(psp, 2) - psp);
  const uint16_t keep = available > FreeParagraphs + 0x1000 ? available - FreeParagraphs : 0x1000;
  // INT 21h AH=31h: terminate and stay resident with DX paragraphs.
  asm volatile("int $0x21" : : "a"(static_cast<uint16_t>(0x3100)), "d"(keep) : "memory");
  __builtin_unreachable();
}

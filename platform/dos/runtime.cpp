// The few library functions that the compiler may call on its own, for a program that
// has no library at all. String instructions keep them small; ES equals DS throughout.
#include <stddef.h>
#include <stdint.h>

#include "bios.hpp"
#include "interrupts.hpp"

extern "C" {

void* memcpy(void* to, const void* from, size_t count) {
  void* d = to;
  asm volatile("rep movsb" : "+D"(d), "+S"(from), "+c"(count) : : "memory");
  return to;
}

void* memmove(void* to, const void* from, size_t count) {
  unsigned char* d = static_cast<unsigned char*>(to);
  const unsigned char* s = static_cast<const unsigned char*>(from);
  if (count == 0 || d <= s || d >= s + count) return memcpy(to, from, count);
  // The destination overlaps above the source: copy from the last byte down.
  d += count - 1;
  s += count - 1;
  asm volatile("std\n\trep movsb\n\tcld" : "+D"(d), "+S"(s), "+c"(count) : : "memory");
  return to;
}

void* memset(void* to, int value, size_t count) {
  void* d = to;
  asm volatile("rep stosb" : "+D"(d), "+c"(count) : "a"(value) : "memory");
  return to;
}

int memcmp(const void* a, const void* b, size_t count) {
  const unsigned char* x = static_cast<const unsigned char*>(a);
  const unsigned char* y = static_cast<const unsigned char*>(b);
  for (size_t i = 0; i < count; ++i) {
    if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
  }
  return 0;
}

// A call through a pure virtual function: a bug, never a state to go on from.
[[noreturn]] void __cxa_pure_virtual() {
  veskor::dos::Terminate(255);
}

}  // extern "C"

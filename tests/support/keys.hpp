// The PC keys as the tests write them: a character code, or Esc followed by a scan code.
// The values are written here on purpose rather than taken from platform/keys.hpp, so
// that a wrong code in the program cannot make its own tests agree with it.
#pragma once

#include <stdint.h>

namespace veskor::testing::keys {

inline constexpr uint8_t Backspace = 8;
inline constexpr uint8_t Enter = 13;
inline constexpr uint8_t Esc = 27;  // also the first code of an extended key

// Scan codes of the extended keys.
inline constexpr uint8_t F1 = 59;
inline constexpr uint8_t F10 = 68;
inline constexpr uint8_t Home = 71;
inline constexpr uint8_t Up = 72;
inline constexpr uint8_t PgUp = 73;
inline constexpr uint8_t Left = 75;
inline constexpr uint8_t Right = 77;
inline constexpr uint8_t End = 79;
inline constexpr uint8_t Down = 80;
inline constexpr uint8_t PgDn = 81;

}  // namespace veskor::testing::keys

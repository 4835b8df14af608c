// The keys as the PC keyboard BIOS delivers them: an ordinary key as its character code,
// an extended key as 27 followed by its scan code. Shared by every keyboard and the list.
#pragma once

#include <stdint.h>

namespace veskor {

inline constexpr uint8_t KeyBackspace = 8;
inline constexpr uint8_t KeyEnter = 13;
inline constexpr uint8_t KeyEscape = 27;  // also the first code of an extended key

// PC scan codes of the extended keys.
inline constexpr uint8_t ScanF1 = 59;  // F1-F10 are 59-68
inline constexpr uint8_t ScanHome = 71;
inline constexpr uint8_t ScanUp = 72;
inline constexpr uint8_t ScanPageUp = 73;
inline constexpr uint8_t ScanLeft = 75;
inline constexpr uint8_t ScanRight = 77;
inline constexpr uint8_t ScanEnd = 79;
inline constexpr uint8_t ScanDown = 80;
inline constexpr uint8_t ScanPageDown = 81;
inline constexpr uint8_t ScanInsert = 82;
inline constexpr uint8_t ScanDelete = 83;
// F11 and F12 as the enhanced keyboard's BIOS service delivers them; the list ignores them.
inline constexpr uint8_t ScanF11 = 133;
inline constexpr uint8_t ScanF12 = 134;

}  // namespace veskor

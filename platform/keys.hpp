// The keys as the PC keyboard BIOS delivers them: an ordinary key as its character code,
// an extended key as 27 followed by its scan code. Shared by every keyboard and the list.
#pragma once

#include <stdint.h>

namespace veskor {

inline constexpr uint8_t kKeyEnter = 13;
inline constexpr uint8_t kKeyEscape = 27;  // also the first code of an extended key

// PC scan codes of the extended keys.
inline constexpr uint8_t kScanF1 = 59;  // F1-F10 are 59-68
inline constexpr uint8_t kScanHome = 71;
inline constexpr uint8_t kScanUp = 72;
inline constexpr uint8_t kScanPageUp = 73;
inline constexpr uint8_t kScanLeft = 75;
inline constexpr uint8_t kScanRight = 77;
inline constexpr uint8_t kScanEnd = 79;
inline constexpr uint8_t kScanDown = 80;
inline constexpr uint8_t kScanPageDown = 81;
inline constexpr uint8_t kScanInsert = 82;
inline constexpr uint8_t kScanDelete = 83;

}  // namespace veskor

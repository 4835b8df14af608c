// Turns the bytes a terminal sends for its keys into the codes the PC keyboard BIOS
// delivers: an ordinary key as its character code, an extended key (arrows, Home, End,
// PgUp, PgDn, Insert, Delete, F1-F10) as 27 followed by its PC scan code. A pure
// function of the bytes, so that every key form can be checked by a table.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace veskor {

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

struct DecodedKey {
  enum class Kind : uint8_t {
    kIncomplete,  // the bytes so far may be the start of a sequence: wait for more
    kKeys,        // codes[0..count) are keys for the BIOS queue
    kIgnored,     // a sequence of a key the PC has no code for, swallowed whole
  };
  Kind kind = Kind::kIncomplete;
  uint8_t length = 0;  // bytes consumed
  uint8_t count = 0;
  uint8_t codes[2] = {0, 0};
};

// Decodes the first key of bytes[0..size). final says that no more bytes follow soon
// (the Esc time-out has passed), so a started sequence is settled now: an Esc whose
// following bytes form no sequence reads as 27 alone, its followers then as their own
// codes. Returns kIncomplete only for a started sequence when final is false, and for
// no bytes at all.
DecodedKey DecodeKey(const uint8_t* bytes, size_t size, bool final);

}  // namespace veskor

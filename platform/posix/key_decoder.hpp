// Turns the bytes a terminal sends for its keys into the codes the PC keyboard BIOS
// delivers: an ordinary key as its character code, an extended key (arrows, Home, End,
// PgUp, PgDn, Insert, Delete, F1-F10) as 27 followed by its PC scan code. A pure
// function of the bytes, so that every key form can be checked by a table.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/keys.hpp"

namespace veskor {

struct DecodedKey {
  enum class Kind : uint8_t {
    Incomplete,  // the bytes so far may be the start of a sequence: wait for more
    Keys,        // codes[0..count) are keys for the BIOS queue
    Ignored,     // a sequence of a key the PC has no code for, swallowed whole
    PasteStart,  // bracketed paste: what follows up to PasteEnd was pasted, not typed
    PasteEnd,
  };
  Kind kind = Kind::Incomplete;
  uint8_t length = 0;  // bytes consumed
  uint8_t count = 0;
  uint8_t codes[2] = {0, 0};
};

// Decodes the first key of bytes[0..size). Enter is the carriage return a terminal sends
// for it (or the keypad's); a line feed is code 10, as Ctrl-J is on the PC, so the line
// ends of pasted text are not taken for it. final says that no more bytes follow soon
// (the Esc time-out has passed), so a started sequence is settled now: an Esc whose
// following bytes form no sequence reads as 27 alone, its followers then as their own
// codes. Returns Incomplete only for a started sequence when final is false, and for
// no bytes at all.
DecodedKey DecodeKey(const uint8_t* bytes, size_t size, bool final);

}  // namespace veskor

// Code page 437, the PC's character set, for a host terminal or log: as UTF-8, or where
// the locale is not UTF-8, as ASCII with the frame in the VT100 line-drawing set.
#pragma once

#include <stdint.h>

namespace veskor {

// The UTF-8 form of the glyph that the PC shows for code: 1 to 3 bytes and a NUL.
const char* Cp437ToUtf8(uint8_t code);

// The ASCII character (32 to 126) nearest to the glyph, or '?' where none comes near.
char Cp437ToAscii(uint8_t code);

// For a box-drawing glyph (179 to 218), the VT100 special graphics character that draws
// its lines ('j' to 'x', double lines drawn single); 0 for every other code.
char Cp437ToLineDrawing(uint8_t code);

}  // namespace veskor

// Code page 437, the PC's character set, as UTF-8 for a host terminal or log.
#pragma once

#include <stdint.h>

namespace veskor {

// The UTF-8 form of the glyph that the PC shows for code.
const char* Cp437ToUtf8(uint8_t code);

}  // namespace veskor

// Where a driver keeps what VESKOR reads and changes: the marker texts and the distances
// of the configuration block from them. The reader and the test drivers' builder
// (tools/driver_builder.hpp) both take them from here, so they cannot drift apart.
#pragma once

#include <stdint.h>

namespace veskor::layout {

// The LAN-driver signature (ends in two blanks) and the card markers behind it.
inline constexpr const char* kSignature = "NetWareDriverLAN WS  ";
inline constexpr uint8_t kSignatureLength = 21;
inline constexpr const char* kDLinkMarker = "D-Link ";
inline constexpr uint8_t kDLinkLength = 7;
inline constexpr const char* kNovellMarker = "NetWare ";
inline constexpr uint8_t kNovellLength = 8;

// The two configuration bytes, counted from the signature's first byte.
inline constexpr int32_t kCurrentChoiceOffset = 54;
inline constexpr int32_t kCountOffset = 55;

// The first description starts this far after the card version text's 0 byte, each
// further one this far after the 0 byte of the one before.
inline constexpr int32_t kFirstDescriptionGap = 30;
inline constexpr int32_t kNextDescriptionGap = 29;

// The Novell version text follows this marker, found anywhere in the image; the marker's
// first byte lies at most this many bytes before the last loaded one.
inline constexpr const char* kVersionMarker = "VeRsIoN=";
inline constexpr uint8_t kVersionMarkerLength = 8;
inline constexpr int32_t kVersionMarkerEndMargin = 17;

// The longest texts taken; a description is padded with blanks to its full length.
inline constexpr uint16_t kCardVersionLength = 80;
inline constexpr uint16_t kNovellVersionLength = 40;
inline constexpr uint16_t kDescriptionLength = 50;

}  // namespace veskor::layout

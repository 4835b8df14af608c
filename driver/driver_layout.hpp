// Where a driver keeps what VESKOR reads and changes: the marker texts and the distances
// of the configuration block from them. The reader and the test drivers' builder
// (tools/driver_builder.hpp) both take them from here, so they cannot drift apart.
#pragma once

#include <stdint.h>

namespace veskor::layout {

// The LAN-driver signature (ends in two blanks) and the card markers behind it.
inline constexpr const char* Signature = "NetWareDriverLAN WS  ";
inline constexpr uint8_t SignatureLength = 21;
inline constexpr const char* DLinkMarker = "D-Link ";
inline constexpr uint8_t DLinkLength = 7;
inline constexpr const char* NovellMarker = "NetWare ";
inline constexpr uint8_t NovellLength = 8;

// The two configuration bytes, counted from the signature's first byte.
inline constexpr int32_t CurrentChoiceOffset = 54;
inline constexpr int32_t CountOffset = 55;

// The first description starts this far after the card version text's 0 byte, each
// further one this far after the 0 byte of the one before.
inline constexpr int32_t FirstDescriptionGap = 30;
inline constexpr int32_t NextDescriptionGap = 29;

// The Novell version text follows this marker, found anywhere in the image; the marker's
// first byte lies at most this many bytes before the last loaded one.
inline constexpr const char* VersionMarker = "VeRsIoN=";
inline constexpr uint8_t VersionMarkerLength = 8;
inline constexpr int32_t VersionMarkerEndMargin = 17;

// The longest texts taken; a description is padded with blanks to its full length.
inline constexpr uint16_t CardVersionLength = 80;
inline constexpr uint16_t NovellVersionLength = 40;
inline constexpr uint16_t DescriptionLength = 50;

}  // namespace veskor::layout

#include "driver/marker_search.hpp"

#include "app/messages.hpp"

namespace veskor {

namespace {

constexpr const char* kSignature = "NetWareDriverLAN WS  ";
constexpr uint8_t kSignatureLength = 21;
constexpr const char* kDLinkMarker = "D-Link ";
constexpr uint8_t kDLinkLength = 7;
constexpr const char* kNovellMarker = "NetWare ";
constexpr uint8_t kNovellLength = 8;

bool MatchesAt(const DriverImage& image, int32_t position, const char* marker, uint8_t length) {
  for (uint8_t i = 0; i < length; ++i) {
    if (image.At(position + i) != static_cast<uint8_t>(marker[i])) return false;
  }
  return true;
}

}  // namespace

uint16_t ScanForMarker(const DriverImage& image, int32_t first, int32_t last, const char* marker,
                       uint8_t length) {
  if (first < 1) first = 1;
  // A match must end within the loaded bytes, whatever the caller asked for.
  const int32_t lastFitting = static_cast<int32_t>(image.size) - length + 1;
  if (last > lastFitting) last = lastFitting;
  const uint8_t first0 = static_cast<uint8_t>(marker[0]);
  const uint8_t first1 = static_cast<uint8_t>(marker[1]);
  for (int32_t p = first; p <= last; ++p) {
    // The quick two-byte test keeps the full comparison away from almost every position.
    if (image.At(p) == first0 && image.At(p + 1) == first1 && MatchesAt(image, p, marker, length)) {
      return static_cast<uint16_t>(p);
    }
  }
  return 0;
}

void FindMarkers(Console& console, const DriverImage& image, uint16_t& signaturePos,
                 uint16_t& cardPos) {
  signaturePos = 0;
  cardPos = 0;
  const int32_t size = image.size;
  signaturePos =
      ScanForMarker(image, 1, size - (kSignatureLength - 1), kSignature, kSignatureLength);
  if (signaturePos != 0) {
    const int32_t from = static_cast<int32_t>(signaturePos) + kSignatureLength;
    cardPos = ScanForMarker(image, from, size - (kDLinkLength - 1), kDLinkMarker, kDLinkLength);
    if (cardPos == 0) {
      cardPos =
          ScanForMarker(image, from, size - (kNovellLength - 1), kNovellMarker, kNovellLength);
    }
  }
  if (signaturePos != 0 && cardPos != 0) return;

  console.WriteText("VESKOR only supports certain cards: All D-Link Cards");
  console.EndLine();
  console.WriteText("                                    Novell NE-1000, NE-2000 & TRXNET Cards");
  console.EndLine();
  console.EndLine();
  console.WriteText("This IPX isn't for one of these cards!!!");
  console.EndLine();
  ShowUsage(console);
  console.EndLine();
  console.WriteText(kNotReconfigured);
  console.EndLine();
  console.EndLine();
  console.EndLine();
  EndRun(console);
}

}  // namespace veskor

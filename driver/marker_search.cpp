/*
 * Locates the signature and card texts by scanning the loaded bytes upwards, one position at a
 * time. The card scans start behind the signature found first, so a card text ahead of it does not
 * count.
 */
#include "driver/marker_search.hpp"

#include "driver/driver_layout.hpp"

namespace veskor {

namespace {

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
  // The sum is signed: 5 loaded bytes and a length of 7 give -1, so the loop never runs and the
  // result is 0.
  if (last > lastFitting) last = lastFitting;
  // The quick test reads two characters whatever length says, so a marker needs at least two.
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

Markers FindMarkers(const DriverImage& image) {
  using namespace layout;
  Markers markers;
  const int32_t size = image.size;
  markers.signaturePos =
      ScanForMarker(image, 1, size - (SignatureLength - 1), Signature, SignatureLength);
  if (markers.signaturePos == 0) return markers;

  const int32_t from = static_cast<int32_t>(markers.signaturePos) + SignatureLength;
  markers.cardPos = ScanForMarker(image, from, size - (DLinkLength - 1), DLinkMarker, DLinkLength);
  // A "D-Link " anywhere behind the signature wins, even when a "NetWare " lies nearer to it.
  if (markers.cardPos == 0) {
    markers.cardPos =
        ScanForMarker(image, from, size - (NovellLength - 1), NovellMarker, NovellLength);
  }
  return markers;
}

}  // namespace veskor

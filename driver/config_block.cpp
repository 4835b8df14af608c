#include "driver/config_block.hpp"

namespace veskor {

using namespace layout;

namespace {

constexpr const char* JumperDescription = "Driver Configurable by Jumpers Utility";

// The first position of the version marker, or 0. Positions 1 to size - 17 are tried.
int32_t FindVersionMarker(const DriverImage& image) {
  const int32_t last = static_cast<int32_t>(image.size) - VersionMarkerEndMargin;
  for (int32_t p = 1; p <= last; ++p) {
    int32_t i = 0;
    while (i < VersionMarkerLength && image.At(p + i) == static_cast<uint8_t>(VersionMarker[i]))
      ++i;
    if (i == VersionMarkerLength) return p;
  }
  return 0;
}

// Copies the 0-terminated text at position into text (cut at its capacity) and returns
// the position of its terminator; the end of the loaded bytes ends a text too.
template <uint16_t N>
int32_t ReadTerminated(const DriverImage& image, int32_t position, Text<N>& text) {
  text.Clear();
  while (image.Loaded(position) && image.At(position) != 0) {
    if (!text.Full()) text.Append(image.At(position));
    ++position;
  }
  return position;
}

}  // namespace

void ReadDriverConfig(const DriverImage& image, uint16_t signaturePos, uint16_t cardPos,
                      DriverConfig& config) {
  config.currentChoice = image.At(signaturePos + CurrentChoiceOffset);
  const int16_t storedCount = image.At(signaturePos + CountOffset);
  config.count = storedCount > MaxConfigs ? MaxConfigs : storedCount;
  config.cardVersion.Clear();
  config.novellVersion.Clear();

  const int32_t marker = FindVersionMarker(image);
  if (marker != 0) {
    for (int32_t p = marker + VersionMarkerLength; image.Loaded(p) && !config.novellVersion.Full();
         ++p) {
      const uint8_t c = image.At(p);
      config.novellVersion.Append(c);
      if (c == ')') break;
    }
  }

  const int32_t cardEnd = ReadTerminated(image, cardPos, config.cardVersion);
  int32_t scan = cardEnd + FirstDescriptionGap;
  for (int16_t k = 0; k < config.count; ++k) {
    Text<layout::DescriptionLength>& description = config.descriptions[k];
    const int32_t end = ReadTerminated(image, scan, description);
    if (description.Empty()) description.Assign(JumperDescription);
    while (!description.Full()) description.Append(' ');
    scan = end + NextDescriptionGap;
  }
}

bool StoreChoice(DriverImage& image, uint16_t signaturePos, int16_t choice) {
  if (choice < 0 || choice > 255) return false;
  return image.Put(signaturePos + CurrentChoiceOffset, static_cast<uint8_t>(choice));
}

}  // namespace veskor

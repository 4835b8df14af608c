#include "driver/driver_check.hpp"

namespace veskor {

DriverVerdict ExamineDriver(const DriverImage& image, Markers& markers, DriverConfig& config) {
  // A file that fills the image may go on beyond it: it is never taken for a whole driver.
  if (image.size >= MaxDriverSize) return DriverVerdict::TooLarge;
  markers = FindMarkers(image);
  if (!markers.Found()) return DriverVerdict::Unsupported;
  ReadDriverConfig(image, markers.signaturePos, markers.cardPos, config);
  return DriverVerdict::Accepted;
}

Text<layout::DescriptionLength> CurrentDescription(const DriverConfig& config) {
  Text<layout::DescriptionLength> text;
  if (config.currentChoice < 0 || config.currentChoice >= config.count) return text;
  const Text<layout::DescriptionLength>& full = config.descriptions[config.currentChoice];
  uint16_t length = full.Length();
  while (length > 0 && full.At(length - 1) == ' ') --length;
  for (uint16_t i = 0; i < length; ++i) text.Append(full.At(i));
  return text;
}

}  // namespace veskor

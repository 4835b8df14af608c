// Builds driver images for the demo, the tests, the fuzz corpus and the benchmarks: a
// small stand-in program with the LAN-driver signature, the two configuration bytes, the
// card version text, the configuration descriptions and the Novell version text, laid
// out as the drivers that VESKOR reconfigures lay them out.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "driver/driver_layout.hpp"

namespace veskor::tools {

using layout::Signature;

struct DriverLayout {
  size_t leading = 48;        // bytes before the signature
  uint8_t currentChoice = 0;  // the byte at signature + 54
  int count = -1;             // the byte at signature + 55; -1: the number of descriptions
  size_t cardGap = 8;         // bytes between the count byte and the card version text
  std::string cardVersion = "D-Link DE-650 Ethernet Adapter Driver v1.10";
  std::vector<std::string> descriptions = {"IRQ 3, I/O 300h", "IRQ 5, I/O 280h"};
  bool versionMarker = true;
  std::string novellVersion = "v3.02 (900131)";  // after "VeRsIoN="
  size_t trailing = 32;                          // bytes after everything else
  size_t padTo = 0;                              // when larger, the image is filled up to this size
};

struct BuiltDriver {
  std::vector<uint8_t> bytes;
  // File offsets, counted from 0 as the bytes above are.
  size_t signatureOffset = 0;  // the signature's first byte
  size_t cardOffset = 0;
  size_t ChoiceOffset() const { return signatureOffset + layout::CurrentChoiceOffset; }
  // The same places as DriverImage positions, which count from 1: file offset + 1.
  uint16_t SignaturePos() const { return static_cast<uint16_t>(signatureOffset + 1); }
  uint16_t CardPos() const { return static_cast<uint16_t>(cardOffset + 1); }
  int32_t ChoicePos() const { return static_cast<int32_t>(ChoiceOffset() + 1); }
  // The driver as a save of choice leaves it: only the stored choice differs.
  std::vector<uint8_t> SavedWith(uint8_t choice) const {
    std::vector<uint8_t> saved = bytes;
    saved[ChoiceOffset()] = choice;
    return saved;
  }
};

namespace detail {

// Filler that holds no marker: the bytes of a harmless x86 loop, never "N", "D" or "V".
inline void Fill(std::vector<uint8_t>& out, size_t n) {
  static const uint8_t LoopCode[] = {0x90, 0xEB, 0xFE, 0x33, 0xC0, 0xCD, 0x21, 0xC3};
  for (size_t i = 0; i < n; ++i) out.push_back(LoopCode[i % sizeof LoopCode]);
}

inline void Append(std::vector<uint8_t>& out, const std::string& s) {
  out.insert(out.end(), s.begin(), s.end());
}

}  // namespace detail

inline BuiltDriver BuildDriver(const DriverLayout& layout) {
  BuiltDriver built;
  std::vector<uint8_t>& out = built.bytes;
  // A .COM program starts with a jump over its data.
  out.push_back(0xE9);
  out.push_back(0x00);
  out.push_back(0x00);
  detail::Fill(out, layout.leading > 3 ? layout.leading - 3 : 0);

  built.signatureOffset = out.size();
  detail::Append(out, Signature);
  detail::Fill(out, veskor::layout::CurrentChoiceOffset - veskor::layout::SignatureLength);
  out.push_back(layout.currentChoice);
  out.push_back(static_cast<uint8_t>(
      layout.count >= 0 ? layout.count : static_cast<int>(layout.descriptions.size())));
  detail::Fill(out, layout.cardGap);

  built.cardOffset = out.size();
  detail::Append(out, layout.cardVersion);
  out.push_back(0);
  // The gaps hold hardware values that nothing reads; zeros among them must not matter.
  // A gap's bytes lie between a 0 byte and the next description, which starts that 0
  // byte's distance from it on.
  for (size_t k = 0; k < layout.descriptions.size(); ++k) {
    const size_t gap =
        (k == 0 ? veskor::layout::FirstDescriptionGap : veskor::layout::NextDescriptionGap) - 1;
    for (size_t i = 0; i < gap; ++i)
      out.push_back(static_cast<uint8_t>((i * 7 + k) % 5 == 0 ? 0 : 0x20 + i));
    detail::Append(out, layout.descriptions[k]);
    out.push_back(0);
  }

  if (layout.versionMarker) {
    detail::Fill(out, 16);
    detail::Append(out, veskor::layout::VersionMarker);
    detail::Append(out, layout.novellVersion);
  }
  detail::Fill(out, layout.trailing);
  if (out.size() < layout.padTo) detail::Fill(out, layout.padTo - out.size());
  return built;
}

// The sample driver of the demo: four configurations of a D-Link card.
inline DriverLayout SampleLayout() {
  DriverLayout layout;
  layout.currentChoice = 1;
  layout.cardVersion = "D-Link DE-650 Ethernet Adapter Driver v1.10";
  layout.descriptions = {
      "IRQ 2, I/O Base 300h, Memory D000h",
      "IRQ 3, I/O Base 300h, Memory D000h",
      "IRQ 5, I/O Base 280h, Memory D800h",
      "IRQ 10, I/O Base 340h, Memory CC00h",
  };
  layout.novellVersion = "v3.02 (900131)";
  return layout;
}

// The sample driver filled up to size bytes: 61,439 is the largest driver VESKOR takes,
// 61,440 one too large.
inline DriverLayout SampleLayoutOfSize(size_t size) {
  DriverLayout layout = SampleLayout();
  layout.padTo = size;
  return layout;
}

// The sample driver spread over a dozen 512-byte clusters, its choice byte in the tenth:
// the disk-image tests' usual driver, whose save lands far from the file's first cluster.
inline DriverLayout ClusteredSampleLayout() {
  DriverLayout layout = SampleLayout();
  layout.leading = 5000;
  layout.padTo = 6000;
  return layout;
}

// A file of a few hundred bytes that holds no LAN driver at all.
inline std::vector<uint8_t> NotADriver() {
  static const char NotLanText[] = "MZ not a LAN driver ";
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < 700; ++i) bytes.push_back(static_cast<uint8_t>(NotLanText[i % 20]));
  return bytes;
}

}  // namespace veskor::tools

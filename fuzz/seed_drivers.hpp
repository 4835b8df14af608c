// The seed corpus of the fuzz target: drivers from our own builder in the shapes that
// reach every branch of the search and the read (both card markers, counts of 0, 1, 16
// and more, texts at and past their bounds, markers at the very ends, the size limits),
// plus a few near-misses that the search must refuse.
#pragma once

#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

#include "driver_builder.hpp"

namespace veskor::fuzzing {

struct SeedDriver {
  std::string name;
  std::vector<uint8_t> bytes;
};

inline std::vector<SeedDriver> SeedDrivers() {
  using tools::BuildDriver;
  using tools::DriverLayout;
  std::vector<SeedDriver> seeds;
  const auto add = [&seeds](std::string name, std::vector<uint8_t> bytes) {
    seeds.push_back(SeedDriver{std::move(name), std::move(bytes)});
  };
  const auto addLayout = [&add](std::string name, const DriverLayout& layout) {
    add(std::move(name), BuildDriver(layout).bytes);
  };

  addLayout("sample", tools::SampleLayout());

  DriverLayout novell = tools::SampleLayout();
  novell.cardVersion = "NetWare NE2000 Ethernet Driver v3.11";
  addLayout("novell-card", novell);

  DriverLayout both = tools::SampleLayout();
  both.cardVersion = "NetWare TRXNET v2.0 for D-Link DE-100";
  addLayout("novell-before-dlink", both);

  DriverLayout none = tools::SampleLayout();
  none.count = 0;
  addLayout("count-0", none);

  DriverLayout one = tools::SampleLayout();
  one.descriptions = {"IRQ 3, I/O 300h"};
  addLayout("count-1", one);

  DriverLayout sixteen = tools::SampleLayout();
  sixteen.descriptions.clear();
  for (int k = 0; k < 16; ++k) sixteen.descriptions.push_back("IRQ " + std::to_string(k));
  sixteen.currentChoice = 15;
  addLayout("count-16", sixteen);

  DriverLayout many = sixteen;
  many.count = 255;
  many.currentChoice = 200;
  addLayout("count-255", many);

  DriverLayout longTexts = tools::SampleLayout();
  longTexts.cardVersion = "D-Link " + std::string(90, 'C');
  longTexts.descriptions = {std::string(50, 'A'), std::string(70, 'B'), ""};
  longTexts.novellVersion = std::string(45, 'v');
  addLayout("long-texts", longTexts);

  // Bytes that the console takes as bell, backspace, line feed and carriage return.
  DriverLayout controls = tools::SampleLayout();
  controls.cardVersion = "D-Link " + std::string(40, '\n');
  controls.descriptions = {"IRQ\r3", "IRQ\b\b\b5", "IRQ\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n7", "\a"};
  addLayout("control-codes", controls);

  DriverLayout noVersion = tools::SampleLayout();
  noVersion.versionMarker = false;
  noVersion.trailing = 0;
  addLayout("no-version-marker", noVersion);

  DriverLayout atStart = tools::SampleLayout();
  atStart.leading = 0;
  std::vector<uint8_t> first = BuildDriver(atStart).bytes;
  first.erase(first.begin(), first.begin() + 3);  // the signature becomes the first byte
  add("signature-first", first);

  // The version marker at the last position the search tries, and one byte after it.
  DriverLayout lastPlace = tools::SampleLayout();
  lastPlace.trailing = 0;
  lastPlace.novellVersion = "v3.02 (90)";
  addLayout("version-marker-last-place", lastPlace);
  lastPlace.novellVersion = "v3.02 (9)";
  addLayout("version-marker-too-late", lastPlace);

  // The last description runs into the end of the file without its terminator.
  DriverLayout open = tools::SampleLayout();
  open.versionMarker = false;
  open.trailing = 0;
  std::vector<uint8_t> unterminated = BuildDriver(open).bytes;
  unterminated.pop_back();
  add("unterminated-text", unterminated);

  // The file ends inside the configuration bytes.
  const tools::BuiltDriver sample = BuildDriver(tools::SampleLayout());
  add("cut-at-choice",
      std::vector<uint8_t>(sample.bytes.begin(), sample.bytes.begin() + sample.ChoiceOffset()));
  add("cut-in-card-marker",
      std::vector<uint8_t>(sample.bytes.begin(), sample.bytes.begin() + sample.cardOffset + 6));
  add("cut-in-signature", std::vector<uint8_t>(sample.bytes.begin(),
                                               sample.bytes.begin() + sample.signatureOffset + 20));

  std::vector<uint8_t> lowerCase = sample.bytes;
  for (size_t i = sample.cardOffset; i < sample.cardOffset + 6; ++i) lowerCase[i] |= 0x20;
  add("card-marker-lower-case", lowerCase);

  add("empty", {});

  DriverLayout largest = tools::SampleLayout();
  largest.padTo = 61439;
  addLayout("size-61439", largest);
  largest.padTo = 61440;
  addLayout("size-61440", largest);
  return seeds;
}

}  // namespace veskor::fuzzing

// The fuzz target's checks over its seed corpus and over every input it ever broke on,
// in the ordinary build and the sanitizer build, so that a fault once found stays fixed.
#include <gtest/gtest.h>

#include <filesystem>

#include "driver_check.hpp"
#include "robustness_support.hpp"
#include "seed_drivers.hpp"

namespace veskor::robustness {
namespace {

std::string Check(const std::vector<uint8_t>& bytes) {
  return fuzzing::CheckDriverFile(bytes.data(), bytes.size());
}

TEST(FuzzInputs, EverySeedPassesEveryCheck) {
  for (const fuzzing::SeedDriver& seed : fuzzing::SeedDrivers()) {
    EXPECT_EQ(Check(seed.bytes), "") << seed.name;
  }
}

TEST(FuzzInputs, EveryKeptRegressionInputPassesEveryCheck) {
  std::error_code missing;
  for (const auto& entry : std::filesystem::directory_iterator(FUZZ_REGRESSIONS, missing)) {
    if (!entry.is_regular_file() || entry.path().extension() == ".md") continue;
    EXPECT_EQ(Check(ReadBytes(entry.path())), "") << entry.path().filename();
  }
}

// Inputs beyond what the fuzzer tries: every byte value alone and in long runs, markers
// packed back to back up to the image's end, and a file far over the size limit.
TEST(FuzzInputs, ExtremeInputsPassEveryCheck) {
  std::vector<std::vector<uint8_t>> inputs;
  for (int b = 0; b < 256; ++b) {
    inputs.push_back({static_cast<uint8_t>(b)});
    inputs.push_back(std::vector<uint8_t>(61439, static_cast<uint8_t>(b)));
  }
  for (const std::string& marker : {std::string("NetWareDriverLAN WS  "), std::string("D-Link "),
                                    std::string("NetWare "), std::string("VeRsIoN=")}) {
    std::vector<uint8_t> packed;
    while (packed.size() + marker.size() <= 61439)
      packed.insert(packed.end(), marker.begin(), marker.end());
    inputs.push_back(packed);
  }
  // The signature, then one card marker after another right up to the last byte.
  std::vector<uint8_t> crowded;
  const std::string head = "NetWareDriverLAN WS  ";
  crowded.insert(crowded.end(), head.begin(), head.end());
  while (crowded.size() + 7 <= 61439) {
    const std::string card = "D-Link ";
    crowded.insert(crowded.end(), card.begin(), card.end());
  }
  inputs.push_back(crowded);
  tools::DriverLayout huge = tools::SampleLayout();
  huge.padTo = 200000;
  inputs.push_back(tools::BuildDriver(huge).bytes);
  for (const std::vector<uint8_t>& input : inputs) {
    ASSERT_EQ(Check(input), "") << input.size() << " bytes starting with " << int{input[0]};
  }
}

}  // namespace
}  // namespace veskor::robustness

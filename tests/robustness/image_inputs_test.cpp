// The image fuzz target's checks over its seed corpus, over every input it ever broke on,
// and over a small volume damaged in each byte of its boot sector, FATs and root in turn.
#include <gtest/gtest.h>

#include <filesystem>

#include "image_check.hpp"
#include "robustness_support.hpp"
#include "seed_images.hpp"

namespace veskor::robustness {
namespace {

std::string Check(const std::vector<uint8_t>& bytes) {
  return fuzzing::CheckDiskImage(bytes.data(), bytes.size());
}

TEST(ImageInputs, EverySeedAndKeptInputPassesEveryCheck) {
  for (const fuzzing::SeedDriver& seed : fuzzing::SeedImages()) {
    EXPECT_EQ(Check(seed.bytes), "") << seed.name;
  }
  std::error_code missing;
  for (const auto& entry :
       std::filesystem::directory_iterator(std::string(FUZZ_REGRESSIONS) + "/images", missing)) {
    if (!entry.is_regular_file() || entry.path().extension() == ".md") continue;
    EXPECT_EQ(Check(ReadBytes(entry.path())), "") << entry.path().filename();
  }
}

// Each byte of a small volume's boot sector, FATs and root folder set in turn to values
// that matter to a FAT reader: 0, 1, the bad-cluster mark, 0xff.
TEST(ImageInputs, EveryDamagedFieldOfASmallVolumePassesEveryCheck) {
  const std::vector<uint8_t> seed = fuzzing::SeedImages().front().bytes;
  // One reserved sector, two FATs of one sector each, then the root folder's sector.
  for (size_t at = 0; at < 4 * 512 && at < seed.size(); ++at) {
    for (const uint8_t value : {0x00, 0x01, 0xf7, 0xff}) {
      std::vector<uint8_t> bytes = seed;
      if (bytes[at] == value) continue;
      bytes[at] = value;
      ASSERT_EQ(Check(bytes), "") << "byte " << at << " set to " << int{value};
    }
  }
}

}  // namespace
}  // namespace veskor::robustness

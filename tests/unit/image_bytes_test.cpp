// The image's bytes remember what the load left in them, so that a save can check the
// file against the loaded bytes and write only what changed without a copy of the
// driver: whatever the changes, the loaded bytes are told exactly and the changed runs
// are found whole, across the kept blocks' edges too.
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "image_bytes.hpp"
#include "support/table_test.hpp"

namespace veskor::testing {
namespace {

constexpr uint32_t Block = ImageBytes::KeptBlock;
constexpr uint32_t Last = ImageBytes::Capacity - 1;

struct ChangeCase {
  const char* what;
  std::vector<std::pair<uint32_t, int>> sets;       // offset, value added to the loaded byte
  std::vector<std::pair<uint32_t, uint32_t>> runs;  // the changed runs: start, end
};

class ImageBytesTest : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(ImageBytesTest, TellsTheLoadedBytesAndTheChangedRuns) {
  const ChangeCase& c = GetParam();
  auto image = std::make_unique<ImageBytes>();
  std::vector<uint8_t> loaded(ImageBytes::Capacity);
  for (uint32_t i = 0; i < loaded.size(); ++i) loaded[i] = static_cast<uint8_t>(i * 7 + i / 251);
  // A change before the load is forgotten by it.
  image->Set(10, 1);
  std::copy(loaded.begin(), loaded.end(), image->Data());
  image->MarkLoaded();

  for (const auto& [offset, by] : c.sets) {
    image->Set(static_cast<uint16_t>(offset), static_cast<uint8_t>(loaded[offset] + by));
  }

  EXPECT_TRUE(image->SameAsLoaded(loaded.data(), 0, ImageBytes::Capacity));
  EXPECT_TRUE(image->SameAsLoaded(loaded.data() + Block - 3, Block - 3, 2 * Block + 6));
  std::vector<std::pair<uint32_t, uint32_t>> runs;
  for (uint32_t at = image->NextChange(0, ImageBytes::Capacity); at < ImageBytes::Capacity;
       at = image->NextChange(at, ImageBytes::Capacity)) {
    const uint32_t end = image->ChangeEnd(at, ImageBytes::Capacity);
    runs.emplace_back(at, end);
    at = end;
  }
  EXPECT_EQ(runs, c.runs);
  EXPECT_EQ(image->SameAsLoaded(image->Data(), 0, ImageBytes::Capacity), c.runs.empty());

  // A save's end: what the bytes hold now is what the file holds.
  image->MarkLoaded();
  EXPECT_EQ(image->NextChange(0, ImageBytes::Capacity), ImageBytes::Capacity);
  EXPECT_TRUE(image->SameAsLoaded(image->Data(), 0, ImageBytes::Capacity));
}

INSTANTIATE_TEST_SUITE_P(
    Table, ImageBytesTest,
    ::testing::Values(ChangeCase{"Nothing", {}, {}}, ChangeCase{"SetToTheSameByte", {{300, 0}}, {}},
                      ChangeCase{"OneChoiceByte", {{102, 1}}, {{102, 103}}},
                      ChangeCase{"ChangedAndSetBack", {{102, 1}, {102, 0}}, {}},
                      ChangeCase{"ChangedTwice", {{102, 1}, {102, 2}}, {{102, 103}}},
                      ChangeCase{
                          "FirstAndLastByte", {{0, 1}, {Last, 1}}, {{0, 1}, {Last, Last + 1}}},
                      ChangeCase{"ARunAcrossABlocksEdge",
                                 {{Block - 1, 1}, {Block, 1}, {Block + 1, 1}},
                                 {{Block - 1, Block + 2}}},
                      ChangeCase{"TwoRunsInOneBlock", {{5, 1}, {6, 1}, {9, 1}}, {{5, 7}, {9, 10}}},
                      ChangeCase{"ABlocksFirstAndLastByte",
                                 {{3 * Block, 1}, {4 * Block - 1, 1}},
                                 {{3 * Block, 3 * Block + 1}, {4 * Block - 1, 4 * Block}}}),
    NamedByWhat());

TEST(ImageBytes, AFileThatDiffersFromTheLoadedBytesIsToldSo) {
  auto image = std::make_unique<ImageBytes>();
  std::vector<uint8_t> file(ImageBytes::Capacity, 0x5A);
  std::copy(file.begin(), file.end(), image->Data());
  image->MarkLoaded();
  image->Set(Block + 8, 0x11);  // the choice, changed in memory only
  for (const uint32_t at : {0u, Block - 1, Block, Block + 8, Last}) {
    std::vector<uint8_t> changed = file;
    changed[at] ^= 1;
    EXPECT_FALSE(image->SameAsLoaded(changed.data(), 0, ImageBytes::Capacity)) << at;
    EXPECT_FALSE(image->SameAsLoaded(changed.data() + at, at, 1)) << at;
  }
  EXPECT_TRUE(image->SameAsLoaded(file.data(), 0, ImageBytes::Capacity));
}

}  // namespace
}  // namespace veskor::testing

// The configuration block: the numbers, the version texts and the descriptions read
// from an image at their edges, layouts that run past the loaded bytes, and the store.
#include <gtest/gtest.h>

#include "driver/config_block.hpp"
#include "support/table_test.hpp"
#include "support/text_string.hpp"
#include "unit_support.hpp"

namespace veskor::testing {
namespace {

// Stands for a description that is empty or lies wholly beyond the loaded bytes. The blanks that
// fill it up to the field width are part of the constant, so it is compared without Pad.
const std::string Jumpers = "Driver Configurable by Jumpers Utility            ";

// Reads the configuration of a built driver.
DriverConfig ReadBuilt(const tools::BuiltDriver& built) {
  std::unique_ptr<DriverImage> image = ImageOf(built.bytes);
  DriverConfig config;
  // ReadDriverConfig takes positions, which count from 1, while the offset fields of the built
  // driver count from 0.
  ReadDriverConfig(*image, built.SignaturePos(), built.CardPos(), config);
  return config;
}

DriverConfig ReadLayout(const tools::DriverLayout& layout) {
  return ReadBuilt(tools::BuildDriver(layout));
}

TEST(ConfigBlock, ReadsABuiltDriver) {
  tools::DriverLayout layout = tools::SampleLayout();
  layout.currentChoice = 2;
  const DriverConfig config = ReadLayout(layout);
  EXPECT_EQ(config.currentChoice, 2);
  EXPECT_EQ(config.count, 4);
  EXPECT_EQ(AsString(config.cardVersion), "D-Link DE-650 Ethernet Adapter Driver v1.10");
  EXPECT_EQ(AsString(config.novellVersion), "v3.02 (900131)");
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(AsString(config.descriptions[k]), Pad(layout.descriptions[k], 50)) << k;
  }
  // Slots past the count stay empty. The Jumpers text belongs to counted slots whose description
  // is empty or not loaded.
  for (int k = 4; k < MaxConfigs; ++k) EXPECT_TRUE(config.descriptions[k].Empty()) << k;
}

struct NovellCase {
  const char* what;
  std::string afterMarker;  // what follows "VeRsIoN=" up to the end of the file
  std::string expected;
};

class NovellVersionTest : public ::testing::TestWithParam<NovellCase> {};

TEST_P(NovellVersionTest, TakesUpToTheFirstClosingParenthesisOr40) {
  const NovellCase& c = GetParam();
  tools::DriverLayout layout;
  layout.novellVersion = c.afterMarker;
  layout.trailing = 0;
  EXPECT_EQ(AsString(ReadLayout(layout).novellVersion), c.expected);
}

// 15 characters plus 24 make 39. The square brackets keep a closing parenthesis out, so that the
// next character appended is the 40th, the last one the text can take.
const std::string k39 = "v3.02 [900131] " + std::string(24, 'x');  // 39 characters

// The ten digits keep the marker far enough from the end to be found: in the zero byte case marker
// and text alone are 8 + 7 = 15 bytes. That text needs its length, 7, spelled out, as a plain C
// string would end at the zero. A parenthesis in 40th place is kept, one in 41st is cut off with
// the rest.
INSTANTIATE_TEST_SUITE_P(
    Texts, NovellVersionTest,
    ::testing::Values(NovellCase{"StopsAfterTheParenthesis", "v3.02 (900131) and more text)",
                                 "v3.02 (900131)"},
                      NovellCase{"ParenthesisAs40th", k39 + ")" + "0123456789", k39 + ")"},
                      NovellCase{"ParenthesisAs41st", k39 + "X)" + "0123456789", k39 + "X"},
                      NovellCase{"NoParenthesis", k39 + "XYZ" + "0123456789", k39 + "X"},
                      NovellCase{"ZeroByteIsACharacter", std::string("v3\0.02)", 7) + "0123456789",
                                 std::string("v3\0.02)", 7)}),
    NamedByWhat());

// The 8-byte marker and nine digits make 17 bytes up to the end, and the text comes back empty; a
// tenth digit makes 18, and the marker is found.
TEST(ConfigBlock, VersionMarkerMustStartByTheSeventeenthByteFromTheEnd) {
  tools::DriverLayout layout;
  layout.trailing = 0;
  layout.novellVersion = "123456789";  // marker at size - 16
  EXPECT_EQ(AsString(ReadLayout(layout).novellVersion), "");
  // At size - 17 it is found, and the text then ends with the loaded bytes.
  layout.novellVersion = "1234567890";
  EXPECT_EQ(AsString(ReadLayout(layout).novellVersion), "1234567890");
}

TEST(ConfigBlock, VersionMarkerIsSearchedFromTheFirstByteAndTheFirstWins) {
  // Before the signature, in front of the driver that has its own marker later.
  tools::BuiltDriver built = tools::BuildDriver(tools::DriverLayout{});
  const std::vector<uint8_t> lead = Bytes("VeRsIoN=v1.00 (early)");
  built.bytes.insert(built.bytes.begin(), lead.begin(), lead.end());
  // The 21 bytes went in front of everything, so both offsets move on by that amount; otherwise
  // the signature and card positions would point 21 bytes too early.
  built.signatureOffset += lead.size();
  built.cardOffset += lead.size();
  EXPECT_EQ(AsString(ReadBuilt(built).novellVersion), "v1.00 (early)");
}

TEST(ConfigBlock, VersionMarkerInOtherLettersIsNotFound) {
  tools::DriverLayout layout;
  layout.versionMarker = false;
  // The card version offers the marker in three other spellings, each with a closing parenthesis,
  // so a search that ignored case would give a text instead of nothing.
  layout.cardVersion = "D-Link VERSION=v1) version=v2) Version=v3)";
  EXPECT_EQ(AsString(ReadLayout(layout).novellVersion), "");
  // The driver's other data is read as usual.
  EXPECT_EQ(ReadLayout(layout).count, 2);
}

TEST(ConfigBlock, CardVersionOf80IsWholeAndLongerIsCutWithTheDescriptionsStillFound) {
  // 7 + 73 = 80 characters. The longer text is cut, but it must be skipped up to its 0 byte, or
  // the first description would start inside "beyond the bound".
  const std::string card80 = "D-Link " + std::string(73, 'v');
  for (const std::string& card : {card80, card80 + "beyond the bound"}) {
    tools::DriverLayout layout;
    layout.cardVersion = card;
    const DriverConfig config = ReadLayout(layout);
    EXPECT_EQ(AsString(config.cardVersion), card80);
    EXPECT_EQ(AsString(config.descriptions[0]), Pad("IRQ 3, I/O 300h", 50));
    EXPECT_EQ(AsString(config.descriptions[1]), Pad("IRQ 5, I/O 280h", 50));
  }
}

TEST(ConfigBlock, TextsAreCopiedByteForByte) {
  tools::DriverLayout layout;
  layout.cardVersion = "D-Link \x81\xE1\xFF\x01 card";
  layout.descriptions = {"\xB0\xB1\xB2 \x7F", "plain"};
  const DriverConfig config = ReadLayout(layout);
  EXPECT_EQ(AsString(config.cardVersion), layout.cardVersion);
  EXPECT_EQ(AsString(config.descriptions[0]), Pad("\xB0\xB1\xB2 \x7F", 50));
}

TEST(ConfigBlock, DescriptionsAtTheirBounds) {
  const std::string fifty(50, 'f');
  tools::DriverLayout layout;
  // Each description ends at its own 0 byte, not after a fixed width: the third is cut to 50
  // characters, yet the fourth is read from its start. The empty second one gives the Jumpers
  // text.
  layout.descriptions = {fifty, "", fifty + "cut off here", "after the long one"};
  const DriverConfig config = ReadLayout(layout);
  EXPECT_EQ(config.count, 4);
  EXPECT_EQ(AsString(config.descriptions[0]), fifty);
  EXPECT_EQ(AsString(config.descriptions[1]), Jumpers);
  EXPECT_EQ(AsString(config.descriptions[2]), fifty);
  EXPECT_EQ(AsString(config.descriptions[3]), Pad("after the long one", 50));
}

TEST(ConfigBlock, CountZeroReadsNoDescription) {
  tools::DriverLayout layout;
  // The layout still holds its two descriptions, so the zero in the count byte alone keeps them
  // from being read.
  layout.count = 0;
  const DriverConfig config = ReadLayout(layout);
  EXPECT_EQ(config.count, 0);
  for (int k = 0; k < MaxConfigs; ++k) EXPECT_TRUE(config.descriptions[k].Empty()) << k;
}

struct NumbersCase {
  const char* what;
  uint8_t currentChoice;
  int countByte;
  int16_t currentChoiceRead;
  int16_t countRead;
};

class NumbersTest : public ::testing::TestWithParam<NumbersCase> {};

// A count above 16 offers the first 16 configurations only.
TEST_P(NumbersTest, AreReadUnsignedAndTheCurrentChoiceAsStored) {
  const NumbersCase& c = GetParam();
  tools::DriverLayout layout;
  layout.currentChoice = c.currentChoice;
  layout.count = c.countByte;
  layout.descriptions.clear();
  // Twenty texts are more than the 16 slots, so each slot has a description of its own to match
  // even when the count byte says 200.
  for (int k = 0; k < 20; ++k) layout.descriptions.push_back("Setting " + std::to_string(k));
  const DriverConfig config = ReadLayout(layout);
  EXPECT_EQ(config.currentChoice, c.currentChoiceRead);
  EXPECT_EQ(config.count, c.countRead);
  for (int k = 0; k < c.countRead; ++k) {
    EXPECT_EQ(AsString(config.descriptions[k]), Pad("Setting " + std::to_string(k), 50));
  }
}

// Read as signed, the count byte 200 would be -56 instead of giving 16. The current choice is not
// limited by the count: 255 is read back as 255 with two configurations.
INSTANTIATE_TEST_SUITE_P(Table, NumbersTest,
                         ::testing::Values(NumbersCase{"StoredAboveTheCount", 5, 3, 5, 3},
                                           NumbersCase{"StoredByte255", 255, 2, 255, 2},
                                           NumbersCase{"CountByte200", 128, 200, 128, 16},
                                           NumbersCase{"CountByte255", 0, 255, 0, 16},
                                           NumbersCase{"CountSixteen", 15, 16, 15, 16},
                                           NumbersCase{"CountSeventeen", 16, 17, 16, 16}),
                         NamedByWhat());

// Layouts that run past the loaded bytes: a text ends at the last loaded byte, a missing
// byte reads as 0, and the bytes behind the loaded ones (set here to something that
// would show) never take part.
TEST(ConfigBlock, NumbersBeyondTheLoadedBytesReadAsZero) {
  // The signature takes 21 bytes and the card text 7, so 28 bytes are loaded; the card starts at
  // offset 21, which is position 22. The number bytes at offsets 54 and 55 lie behind them.
  const std::string sig = "NetWareDriverLAN WS  ";
  std::unique_ptr<DriverImage> image = ImageOf(Bytes(sig + "D-Link "));
  for (uint16_t offset = image->size; offset < image->size + 100; ++offset) {
    image->bytes.Set(offset, 'Z');
  }
  // Set after the fill, which covers these two offsets as well. A read past the size would give a
  // believable 3 and 4.
  image->bytes.Set(54, 3);  // where the current-choice byte would be
  image->bytes.Set(55, 4);  // and the count byte
  DriverConfig config;
  ReadDriverConfig(*image, 1, 22, config);
  EXPECT_EQ(config.currentChoice, 0);
  EXPECT_EQ(config.count, 0);
  EXPECT_EQ(AsString(config.cardVersion), "D-Link ");
  EXPECT_EQ(AsString(config.novellVersion), "");
}

TEST(ConfigBlock, TextsRunningPastTheLoadedBytesEndWithThem) {
  tools::DriverLayout layout;
  layout.versionMarker = false;
  layout.trailing = 0;
  const std::string second = "second, cut by the end of the file";
  layout.descriptions = {"first", second};
  tools::BuiltDriver built = tools::BuildDriver(layout);
  // The second text loses 10 of its 34 characters and ends in "the end o". What is left is still
  // padded to 50.
  built.bytes.resize(built.bytes.size() - 1 - 10);  // its 0 byte and the end of its text
  std::unique_ptr<DriverImage> image = ImageOf(built.bytes);
  for (uint16_t offset = image->size; offset < image->size + 200; ++offset) {
    image->bytes.Set(offset, 'Z');
  }
  DriverConfig config;
  ReadDriverConfig(*image, built.SignaturePos(), built.CardPos(), config);
  EXPECT_EQ(AsString(config.descriptions[0]), Pad("first", 50));
  EXPECT_EQ(AsString(config.descriptions[1]), Pad(second.substr(0, second.size() - 10), 50));

  // A card version text without its 0 byte, and descriptions wholly beyond the end.
  layout.cardVersion = "D-Link to the end";
  built = tools::BuildDriver(layout);
  // The image now ends with the last character of the card version, behind the count byte, so the
  // count is still 2. `config` is reused, so the texts read in the first part have to be
  // overwritten.
  built.bytes.resize(built.cardOffset + layout.cardVersion.size());
  image = ImageOf(built.bytes);
  for (uint16_t offset = image->size; offset < image->size + 200; ++offset) {
    image->bytes.Set(offset, 'Z');
  }
  ReadDriverConfig(*image, built.SignaturePos(), built.CardPos(), config);
  EXPECT_EQ(config.count, 2);
  EXPECT_EQ(AsString(config.cardVersion), "D-Link to the end");
  EXPECT_EQ(AsString(config.descriptions[0]), Jumpers);
  EXPECT_EQ(AsString(config.descriptions[1]), Jumpers);
}

TEST(ConfigBlock, NothingIsReadBeyondTheCapacity) {
  // The largest image that loads, with the card version text running to its last byte
  // and sixteen descriptions that would lie beyond the capacity.
  tools::DriverLayout layout;
  layout.count = 16;
  // 56 bytes run from the signature through the count byte and 30 are the card text. With its 0
  // byte the image is 61440 bytes long, one more than loads, until pop_back takes that byte away.
  layout.leading = 61439 - 56 - 8 - 30;
  layout.cardVersion = "D-Link " + std::string(23, 'x');
  layout.descriptions.clear();
  layout.versionMarker = false;
  layout.trailing = 0;
  tools::BuiltDriver built = tools::BuildDriver(layout);
  built.bytes.pop_back();  // no 0 byte: the text runs to the end
  ASSERT_EQ(built.bytes.size(), 61439u);
  std::unique_ptr<DriverImage> image = ImageOf(built.bytes);
  image->bytes.Set(61439, 'Z');  // position 61440, the last of the capacity, not loaded
  DriverConfig config;
  ReadDriverConfig(*image, built.SignaturePos(), built.CardPos(), config);
  EXPECT_EQ(AsString(config.cardVersion), layout.cardVersion);
  EXPECT_EQ(config.count, 16);
  for (int k = 0; k < 16; ++k) EXPECT_EQ(AsString(config.descriptions[k]), Jumpers) << k;
}

TEST(StoreChoice, ChangesExactlyTheCurrentChoiceByte) {
  const tools::BuiltDriver built = tools::BuildDriver(tools::SampleLayout());
  std::unique_ptr<DriverImage> image = ImageOf(built.bytes);
  const uint16_t signaturePos = built.SignaturePos();
  const uint16_t cardPos = built.CardPos();
  DriverConfig before;
  ReadDriverConfig(*image, signaturePos, cardPos, before);

  // The same image takes the three values in turn and is compared with the built bytes each time,
  // so a store must change the one byte and no other. 255 is accepted though the sample has four
  // configurations: the limit is the byte, not the count.
  for (int16_t choice : {3, 0, 255}) {
    ASSERT_TRUE(StoreChoice(*image, signaturePos, choice));
    EXPECT_EQ(image->size, built.bytes.size());
    for (size_t i = 0; i < built.bytes.size(); ++i) {
      const uint8_t expected = i == built.ChoiceOffset() ? choice : built.bytes[i];
      ASSERT_EQ(image->bytes.Get(static_cast<uint16_t>(i)), expected) << "offset " << i;
    }
    DriverConfig after;
    ReadDriverConfig(*image, signaturePos, cardPos, after);
    EXPECT_EQ(after.currentChoice, choice);
    EXPECT_EQ(after.count, before.count);
    EXPECT_EQ(AsString(after.cardVersion), AsString(before.cardVersion));
    EXPECT_EQ(AsString(after.novellVersion), AsString(before.novellVersion));
    for (int k = 0; k < MaxConfigs; ++k) {
      EXPECT_EQ(AsString(after.descriptions[k]), AsString(before.descriptions[k]));
    }
  }
}

TEST(StoreChoice, RefusesValuesOutsideAByteAndPositionsOutsideTheLoadedBytes) {
  const tools::BuiltDriver built = tools::BuildDriver(tools::SampleLayout());
  std::unique_ptr<DriverImage> image = ImageOf(built.bytes);
  const uint16_t signaturePos = built.SignaturePos();
  // Converted to a byte without a check, -1 would be stored as 255 and 256 as 0.
  for (int16_t choice : {-1, -29, -528, 256, 2277, 32767}) {
    EXPECT_FALSE(StoreChoice(*image, signaturePos, choice)) << choice;
  }
  // Beyond the loaded bytes, and beyond the capacity itself.
  EXPECT_FALSE(StoreChoice(*image, static_cast<uint16_t>(image->size - 50), 3));
  // The choice byte's offset is the signature position plus 53. 61400 leads to 61453, beyond the
  // capacity, and 65535 to 65588, which in 16 bits wraps to 52, inside the image.
  EXPECT_FALSE(StoreChoice(*image, 61400, 3));
  EXPECT_FALSE(StoreChoice(*image, 65535, 3));
  EXPECT_EQ(image->size, built.bytes.size());
  // The 100 bytes behind the image are checked too, as a refused store that still wrote would
  // leave its 3 there.
  for (size_t i = 0; i < built.bytes.size() + 100; ++i) {
    const uint8_t expected = i < built.bytes.size() ? built.bytes[i] : 0;
    ASSERT_EQ(image->bytes.Get(static_cast<uint16_t>(i)), expected) << "offset " << i;
  }
}

}  // namespace
}  // namespace veskor::testing

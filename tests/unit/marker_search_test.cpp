// The marker search over byte layouts at the edges: where each marker may start and end,
// which one wins, and what never counts.
#include <gtest/gtest.h>

#include "driver/marker_search.hpp"
#include "support/table_test.hpp"
#include "unit_support.hpp"

namespace veskor::testing {
namespace {

// Ends in two blanks and is 21 bytes long, which fixes the positions expected in Cases: a
// signature at 1 puts the next byte at 22. Both blanks belong to the marker, so its first 20 bytes
// alone are refused.
const std::string SignatureText = "NetWareDriverLAN WS  ";

// Filler without any byte a marker starts with.
std::string Filler(size_t n) {
  return std::string(n, '.');
}

// Positions count from 1, unlike the indices of image->bytes, which leaves 0 free to mean refused;
// cardPos is not compared then.
struct MarkerCase {
  const char* what;
  std::string bytes;
  uint16_t signaturePos;  // 0: the file is refused
  uint16_t cardPos;
  // A byte put just past the loaded ones, where it could complete a marker.
  int beyondLoaded = -1;
};

class MarkerTest : public ::testing::TestWithParam<MarkerCase> {};

TEST_P(MarkerTest, FindsOrRefuses) {
  const MarkerCase& c = GetParam();
  std::unique_ptr<DriverImage> image = ImageOf(Bytes(c.bytes));
  if (c.beyondLoaded >= 0) {
    // image->size is the index of the first byte past the loaded ones, so this byte is in memory
    // but not part of the file. With "D-Link" loaded and a blank here, a search that reads one
    // byte too far finds a marker and fails the case.
    image->bytes.Set(image->size, static_cast<uint8_t>(c.beyondLoaded));
  }
  const Markers markers = FindMarkers(*image);
  if (c.signaturePos == 0) {
    EXPECT_FALSE(markers.Found());
  } else {
    EXPECT_TRUE(markers.Found());
    EXPECT_EQ(markers.signaturePos, c.signaturePos);
    EXPECT_EQ(markers.cardPos, c.cardPos);
  }
}

// The overlapping cases start with a candidate that fails late. In OverlappingSignatureCandidates
// the first 20 bytes match, but the 21st is the "N" of the real signature, so a search must not
// skip that byte when it gives up: the signature is at 21 and the card marker at 21 + 21 = 42.
std::vector<MarkerCase> Cases() {
  std::vector<MarkerCase> cases = {
      {"Empty", "", 0, 0},
      {"ShorterThanTheSignature", SignatureText.substr(0, 20), 0, 0},
      {"SignatureAtTheFirstByte", SignatureText + "D-Link ", 1, 22},
      {"ExtraNBeforeTheSignature", "N" + SignatureText + "D-Link ", 2, 23},
      {"OverlappingSignatureCandidates", "NetWareDriverLAN WS " + SignatureText + "D-Link ", 21,
       42},
      {"SignatureEndsTheFile", Filler(10) + SignatureText, 0, 0},
      {"DLinkBlankIsTheLastByte", Filler(3) + SignatureText + Filler(3) + "D-Link ", 4, 28},
      {"DLinkWithoutItsBlank", SignatureText + "D-Link", 0, 0},
      {"NovellBlankIsTheLastByte", SignatureText + "NetWare ", 1, 22},
      {"NovellWithoutItsBlank", SignatureText + "NetWare", 0, 0},
      {"OverlappingCardCandidates", SignatureText + "D-D-Link " + "NeNetWare ", 1, 24},
      {"OverlappingNovellCandidates", SignatureText + "NetNetWare ", 1, 25},
      {"CardMarkerOnlyBeforeTheSignature", "D-Link NetWare " + SignatureText + Filler(20), 0, 0},
      {"CardMarkerBeforeAndAfter", "D-Link " + SignatureText + "NetWare ", 8, 29},
      {"SmallLetters", SignatureText + "d-link netware " + Filler(5), 0, 0},
      {"Capitals", SignatureText + "D-LINK NETWARE " + Filler(5), 0, 0},
      {"TwoSignaturesNoCard", SignatureText + SignatureText + Filler(10), 0, 0},
      {"NovellAfterTheSecondSignature", SignatureText + SignatureText + "NetWare ", 1, 43},
      {"DLinkMissingItsBlankInTheLoadedBytes", SignatureText + "D-Link", 0, 0, ' '},
      {"NovellMissingItsBlankInTheLoadedBytes", SignatureText + "NetWare", 0, 0, ' '},
      {"SignatureCutAtTheLoadedBytes", SignatureText.substr(0, 20), 0, 0, ' '},
  };
  // "D-Link " anywhere after the signature wins over an earlier "NetWare ".
  std::string both = SignatureText + Filler(100 - 1 - 21) + "NetWare " + Filler(1);
  // The signature and 78 filler bytes put "NetWare " at 100, and both is now 108 bytes long.
  // Another 391 bring it to 499, so "D-Link " starts at 500.
  both += Filler(500 - 1 - both.size()) + "D-Link " + Filler(30);
  cases.push_back({"DLinkWinsOverAnEarlierNovell", both, 1, 500});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Layouts, MarkerTest, ::testing::ValuesIn(Cases()), NamedByWhat());

TEST(MarkerSearch, BuiltDriversAreFoundWhereTheBuilderPutThem) {
  tools::DriverLayout novell;
  novell.cardVersion = "NetWare NE2000 v1.03";
  novell.leading = 1000;
  // The expected positions come from the builder, not from numbers written here, so they follow
  // the layout when it changes.
  for (const tools::DriverLayout& layout : {tools::DriverLayout{}, tools::SampleLayout(), novell}) {
    const tools::BuiltDriver built = tools::BuildDriver(layout);
    std::unique_ptr<DriverImage> image = ImageOf(built.bytes);
    const Markers markers = FindMarkers(*image);
    EXPECT_EQ(markers.signaturePos, built.SignaturePos());
    EXPECT_EQ(markers.cardPos, built.CardPos());
  }
}

}  // namespace
}  // namespace veskor::testing

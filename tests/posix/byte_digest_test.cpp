// The host save's digest of the loaded bytes: fed in the save's pieces it is the load's,
// and a change of any one byte, or of the length, changes it.
#include "byte_digest.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace veskor {
namespace {

ByteDigest Whole(const std::vector<uint8_t>& bytes) {
  ByteDigest digest;
  digest.Add(bytes.data(), bytes.size());
  return digest;
}

std::vector<uint8_t> Driver() {
  std::vector<uint8_t> bytes(61439);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
  return bytes;
}

TEST(ByteDigest, InPiecesIsTheWhole) {
  const std::vector<uint8_t> bytes = Driver();
  ByteDigest pieces;
  for (size_t at = 0; at < bytes.size(); at += PieceBytes) {
    pieces.Add(bytes.data() + at, bytes.size() - at < PieceBytes ? bytes.size() - at : PieceBytes);
  }
  EXPECT_TRUE(pieces == Whole(bytes));
}

TEST(ByteDigest, AnyChangedByteOrLengthChangesIt) {
  std::vector<uint8_t> bytes = Driver();
  const ByteDigest loaded = Whole(bytes);
  // Each byte of the first and the last pieces, and of each piece's edges, each bit.
  std::vector<size_t> positions;
  for (size_t i = 0; i < 600; ++i) positions.push_back(i);
  for (size_t i = bytes.size() - 600; i < bytes.size(); ++i) positions.push_back(i);
  for (size_t edge = PieceBytes; edge < bytes.size(); edge += PieceBytes) {
    for (size_t i = edge - 9; i < edge + 9; ++i) positions.push_back(i);
  }
  for (const size_t at : positions) {
    for (int bit = 0; bit < 8; ++bit) {
      bytes[at] = static_cast<uint8_t>(bytes[at] ^ (1 << bit));
      EXPECT_FALSE(Whole(bytes) == loaded) << "byte " << at << ", bit " << bit;
      bytes[at] = static_cast<uint8_t>(bytes[at] ^ (1 << bit));
    }
  }
  // A zero byte more or less at the end.
  bytes.push_back(0);
  EXPECT_FALSE(Whole(bytes) == loaded);
  bytes.pop_back();
  bytes.back() = 0;
  const ByteDigest endsInZero = Whole(bytes);
  bytes.pop_back();
  EXPECT_FALSE(Whole(bytes) == endsInZero);
}

}  // namespace
}  // namespace veskor

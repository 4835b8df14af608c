// The DOS layer's decisions that need no DOS, checked on the host: the same header that
// VESKOR.COM is built from.
#include "platform/dos/dos_logic.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/table_test.hpp"

namespace veskor::dos {
namespace {

using testing::NamedByWhat;

std::vector<std::string> Split(const std::string& tail) {
  char buffer[MaxTailLength + 1];
  const char* words[MaxWords];
  const int count = SplitCommandTail(reinterpret_cast<const uint8_t*>(tail.data()),
                                     static_cast<uint8_t>(tail.size()), buffer, words);
  return std::vector<std::string>(words, words + count);
}

struct TailCase {
  const char* what;
  std::string tail;
  std::vector<std::string> words;
};

class CommandTailTest : public ::testing::TestWithParam<TailCase> {};

TEST_P(CommandTailTest, SplitsAtEveryCodeFromZeroToThirtyTwo) {
  const TailCase& c = GetParam();
  EXPECT_EQ(Split(c.tail), c.words) << "tail: " << c.tail;
}

INSTANTIATE_TEST_SUITE_P(
    Table, CommandTailTest,
    ::testing::Values(TailCase{"Empty", "", {}},
                      TailCase{"NameAndChoice", " IPX.COM 3", {"IPX.COM", "3"}},
                      TailCase{"RunsOfSpaces", "   A:\\NET\\   3  ", {"A:\\NET\\", "3"}},
                      TailCase{"Tabs", "\tIPX\t5", {"IPX", "5"}},
                      TailCase{"ZeroByte", std::string("A\0B", 3), {"A", "B"}},
                      TailCase{"ControlCodes",
                               "A\x01\x1F\x20"
                               "B",
                               {"A", "B"}},
                      TailCase{"NoQuoting", "\"MY IPX\"", {"\"MY", "IPX\""}},
                      TailCase{"LettersKeepTheirCase", "ipx.Com", {"ipx.Com"}},
                      // 33 and above belong to words.
                      TailCase{"CodesFrom33", "A\x21\x7F\xE9", {"A!\x7F\xE9"}},
                      // The CR that ends the tail.
                      TailCase{"EndingCarriageReturn", " IPX 3\r", {"IPX", "3"}}),
    NamedByWhat());

TEST(CommandTail, ReadsNoMoreThanTheTailHolds) {
  // A length byte above 127 (seen from some shells) is held to what PSP:81h-FFh can hold.
  std::string tail(127, 'A');
  tail += " MORE";
  char buffer[MaxTailLength + 1];
  const char* words[MaxWords];
  const int count =
      SplitCommandTail(reinterpret_cast<const uint8_t*>(tail.data()), 200, buffer, words);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(std::string(words[0]), std::string(127, 'A'));

  // The most words a tail can hold: 64 one-character words with separators between.
  std::string many;
  for (int i = 0; i < 64; ++i) many += i == 0 ? "x" : " x";
  EXPECT_EQ(Split(many).size(), 64u);
}

struct ModeCase {
  const char* what;
  uint8_t mode;
  uint8_t textMode;
  uint16_t segment;
};

class TextModeTest : public ::testing::TestWithParam<ModeCase> {};

TEST_P(TextModeTest, AndItsVideoMemory) {
  const ModeCase& c = GetParam();
  const uint8_t text = TextModeFor(c.mode);
  EXPECT_EQ(text, c.textMode);
  EXPECT_EQ(VideoSegment(text), c.segment);
}

INSTANTIATE_TEST_SUITE_P(
    Screen, TextModeTest,
    ::testing::Values(ModeCase{"Mode0", 0, 2, 0xB800}, ModeCase{"Mode1", 1, 3, 0xB800},
                      ModeCase{"Mode2", 2, 2, 0xB800}, ModeCase{"Mode3", 3, 3, 0xB800},
                      ModeCase{"Mode4", 4, 3, 0xB800}, ModeCase{"Mode6", 6, 3, 0xB800},
                      ModeCase{"Mode7", 7, 7, 0xB000}, ModeCase{"Mode0D", 0x0D, 3, 0xB800},
                      ModeCase{"Mode12", 0x12, 3, 0xB800}, ModeCase{"Mode13", 0x13, 3, 0xB800},
                      ModeCase{"Mode54", 0x54, 3, 0xB800}),
    NamedByWhat());

TEST(Screen, CursorShapes) {
  EXPECT_EQ(CursorShape(true, 7), 0x0C0D);
  EXPECT_EQ(CursorShape(true, 3), 0x0607);
  EXPECT_EQ(CursorShape(true, 2), 0x0607);
  EXPECT_EQ(CursorShape(false, 7), 0x2000);
  EXPECT_EQ(CursorShape(false, 3), 0x2000);
}

TEST(Files, ResultCodes) {
  EXPECT_EQ(ResultCode(false, 5, 0), 0);    // AX is the handle or count on success
  EXPECT_EQ(ResultCode(false, 5, 152), 0);  // a success is a success
  EXPECT_EQ(ResultCode(true, dos_code::FileNotFound, 0), dos_code::FileNotFound);  // DOS error
  EXPECT_EQ(ResultCode(true, 0x53, 150), 150);  // "fail on INT 24h" gives way to 150 + n
}

struct VersionCase {
  const char* what;
  uint8_t major;
  uint8_t minor;  // INT 21h AH=30h gives it in hundredths: 3.10 is 3 and 10
  bool commit;
};

class CommitCallTest : public ::testing::TestWithParam<VersionCase> {};

TEST_P(CommitCallTest, OnlyFromDos330) {
  const VersionCase& c = GetParam();
  EXPECT_EQ(HasCommitCall(DosVersion(c.major, c.minor)), c.commit);
}

INSTANTIATE_TEST_SUITE_P(
    Files, CommitCallTest,
    ::testing::Values(VersionCase{"Dos310", 3, 10, false}, VersionCase{"Dos320", 3, 20, false},
                      VersionCase{"Dos329", 3, 29, false}, VersionCase{"Dos330", 3, 30, true},
                      VersionCase{"Dos331", 3, 31, true}, VersionCase{"Dos400", 4, 0, true},
                      VersionCase{"Dos500", 5, 0, true}, VersionCase{"Dos710", 7, 10, true}),
    NamedByWhat());

TEST(Files, DosVersionIsMajorAndMinorInOneWord) {
  EXPECT_EQ(DosVersion(3, 30), 0x031E);
}

struct CommitCase {
  const char* what;
  bool carry;
  uint16_t ax;
  uint16_t critical;
  uint16_t code;
};

class CommitResultTest : public ::testing::TestWithParam<CommitCase> {};

TEST_P(CommitResultTest, IsTheSavesCode) {
  const CommitCase& c = GetParam();
  EXPECT_EQ(CommitResultCode(c.carry, c.ax, c.critical), c.code);
}

INSTANTIATE_TEST_SUITE_P(
    Files, CommitResultTest,
    ::testing::Values(
        CommitCase{"Committed", false, 0x6800, 0, 0},
        // No commit call: the close flushes.
        CommitCase{"NoCommitCall", true, dos_code::InvalidFunction, 0, 0},
        // A failed save.
        CommitCase{"InvalidHandle", true, dos_code::InvalidHandle, 0, dos_code::InvalidHandle},
        CommitCase{"AccessDenied", true, dos_code::AccessDenied, 0, dos_code::AccessDenied},
        // A disk error while writing the buffers out.
        CommitCase{"DiskError", true, 0x53, 162, 162},
        // A critical error is never taken for a missing call.
        CommitCase{"CriticalErrorNotAMissingCall", true, dos_code::InvalidFunction, 150, 150}),
    NamedByWhat());

TEST(Keys, BiosKeyWords) {
  EXPECT_EQ(ClassifyBiosKey(0x0000), BiosKey::Marker);
  EXPECT_EQ(ClassifyBiosKey(0x4800), BiosKey::Extended);   // Up
  EXPECT_EQ(ClassifyBiosKey(0x3B00), BiosKey::Extended);   // F1
  EXPECT_EQ(ClassifyBiosKey(0x0300), BiosKey::Extended);   // Ctrl-2: code 0, scan code 3
  EXPECT_EQ(ClassifyBiosKey(0x2E03), BiosKey::Break);      // Ctrl-C
  EXPECT_EQ(ClassifyBiosKey(0x011B), BiosKey::Character);  // Esc
  EXPECT_EQ(ClassifyBiosKey(0x1C0D), BiosKey::Character);  // Enter
  EXPECT_EQ(ClassifyBiosKey(0x4BE0), BiosKey::Character);  // E0h is a character code
}

}  // namespace
}  // namespace veskor::dos

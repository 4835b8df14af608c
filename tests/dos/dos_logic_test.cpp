// The DOS layer's decisions that need no DOS, checked on the host: the same header that
// VESKOR.COM is built from.
#include "platform/dos/dos_logic.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veskor::dos {
namespace {

std::vector<std::string> Split(const std::string& tail) {
  char buffer[MaxTailLength + 1];
  const char* words[MaxWords];
  const int count = SplitCommandTail(reinterpret_cast<const uint8_t*>(tail.data()),
                                     static_cast<uint8_t>(tail.size()), buffer, words);
  return std::vector<std::string>(words, words + count);
}

TEST(CommandTail, SplitsAtEveryCodeFromZeroToThirtyTwo) {
  struct Case {
    std::string tail;
    std::vector<std::string> words;
  };
  const std::vector<Case> cases = {
      {"", {}},
      {" IPX.COM 3", {"IPX.COM", "3"}},
      {"   A:\\NET\\   3  ", {"A:\\NET\\", "3"}},
      {"\tIPX\t5", {"IPX", "5"}},
      {std::string("A\0B", 3), {"A", "B"}},
      {"A\x01\x1F\x20"
       "B",
       {"A", "B"}},
      {"\"MY IPX\"", {"\"MY", "IPX\""}},  // no quoting
      {"ipx.Com", {"ipx.Com"}},           // letters keep their case
      {"A\x21\x7F\xE9", {"A!\x7F\xE9"}},  // 33 and above belong to words
      {" IPX 3\r", {"IPX", "3"}},         // the CR that ends the tail
  };
  for (const Case& c : cases) EXPECT_EQ(Split(c.tail), c.words) << "tail: " << c.tail;
}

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

TEST(Screen, TextModeAndVideoMemory) {
  struct Case {
    uint8_t mode;
    uint8_t textMode;
    uint16_t segment;
  };
  const Case cases[] = {
      {0, 2, 0xB800},    {1, 3, 0xB800},    {2, 2, 0xB800},    {3, 3, 0xB800},
      {4, 3, 0xB800},    {6, 3, 0xB800},    {7, 7, 0xB000},    {0x0D, 3, 0xB800},
      {0x12, 3, 0xB800}, {0x13, 3, 0xB800}, {0x54, 3, 0xB800},
  };
  for (const Case& c : cases) {
    const uint8_t text = TextModeFor(c.mode);
    EXPECT_EQ(text, c.textMode) << "mode " << int(c.mode);
    EXPECT_EQ(VideoSegment(text), c.segment) << "mode " << int(c.mode);
  }
}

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

TEST(Files, CommitOnlyFromDos330) {
  struct Case {
    uint8_t major;
    uint8_t minor;
    bool commit;
  };
  // INT 21h AH=30h gives the minor version in hundredths: 3.10 is 3 and 10.
  const Case cases[] = {
      {3, 10, false}, {3, 20, false}, {3, 29, false}, {3, 30, true},
      {3, 31, true},  {4, 0, true},   {5, 0, true},   {7, 10, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HasCommitCall(DosVersion(c.major, c.minor)), c.commit)
        << "DOS " << int(c.major) << "." << int(c.minor);
  }
  EXPECT_EQ(DosVersion(3, 30), 0x031E);
}

TEST(Files, CommitResults) {
  struct Case {
    bool carry;
    uint16_t ax;
    uint16_t critical;
    uint16_t code;
  };
  const Case cases[] = {
      {false, 0x6800, 0, 0},                    // committed
      {true, dos_code::InvalidFunction, 0, 0},  // no commit call: the close flushes
      {true, dos_code::InvalidHandle, 0, dos_code::InvalidHandle},  // a failed save
      {true, dos_code::AccessDenied, 0, dos_code::AccessDenied},
      {true, 0x53, 162, 162},  // a disk error while writing the buffers out
      // A critical error is never taken for a missing call.
      {true, dos_code::InvalidFunction, 150, 150},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CommitResultCode(c.carry, c.ax, c.critical), c.code)
        << "carry " << c.carry << ", AX " << c.ax << ", critical " << c.critical;
  }
}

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

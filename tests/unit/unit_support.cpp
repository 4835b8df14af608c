/*
 * Turns screen cells into text rows, builds the rows and colours they are compared with, and sets
 * up and inspects one in-memory run. Screen text is compared through Utf8Rows, so expected rows
 * must not end in blanks. Install keeps the installed bytes in original, from which Changed
 * derives the expected file. Files, faults and the request log belong to the current run object,
 * so Fail has to come after FreshRun or Restart and before Run.
 */
#include "unit_support.hpp"

#include <stdio.h>

#include "console/list_layout.hpp"

namespace veskor::testing {

std::string Repeat(const std::string& s, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += s;
  return out;
}

// Width is counted in bytes, so a frame glyph, three bytes in UTF-8, would count as three columns.
// Longer text is returned uncut.
std::string Pad(const std::string& s, size_t width) {
  return s.size() < width ? s + std::string(width - s.size(), ' ') : s;
}

namespace {

// The codes are those of code page 437. A null result tells Utf8Rows to treat the byte as plain or
// escaped text.
const char* FrameGlyph(uint8_t c) {
  switch (c) {
    case 201:
      return "╔";
    case 205:
      return "═";
    case 209:
      return "╤";
    case 187:
      return "╗";
    case 186:
      return "║";
    case 179:
      return "│";
    case 200:
      return "╚";
    case 207:
      return "╧";
    case 188:
      return "╝";
    default:
      return nullptr;
  }
}

}  // namespace

Rows Utf8Rows(const Screen& screen) {
  Rows rows;
  for (int r = 0; r < ScreenRows; ++r) {
    std::string row;
    // Stays -1 on a blank row, so the second loop adds nothing and the row is empty.
    int lastNonBlank = -1;
    for (int c = 0; c < ScreenColumns; ++c) {
      if (screen.cells[r][c].character != ' ') lastNonBlank = c;
    }
    for (int c = 0; c <= lastNonBlank; ++c) {
      const uint8_t ch = screen.cells[r][c].character;
      if (const char* glyph = FrameGlyph(ch)) {
        row += glyph;
      } else if (ch >= 32 && ch < 127) {
        row.push_back(static_cast<char>(ch));
      } else {
        char escaped[8];
        snprintf(escaped, sizeof escaped, "\\x%02X", ch);
        row += escaped;
      }
    }
    rows.push_back(row);
  }
  return rows;
}

namespace {

using namespace list_layout;

// A frame line: the corners, the double line and the tee over the divider.
std::string FrameLine(const char* left, const char* tee, const char* right) {
  // Each run of double lines leaves out the columns at both its ends: with a corner in column 5
  // and a tee in column 9, three would fill 6 to 8.
  return Repeat(" ", FrameLeft - 1) + left + Repeat("═", DividerColumn - FrameLeft - 1) + tee +
         Repeat("═", FrameRight - DividerColumn - 1) + right;
}

}  // namespace

std::string FrameTop() {
  return FrameLine("╔", "╤", "╗");
}
std::string FrameBottom() {
  return FrameLine("╚", "╧", "╝");
}

std::string ListRow(const std::string& left, int k, const std::string& description, bool marked) {
  char number[8];
  snprintf(number, sizeof number, "%*d", int{NumberWidth}, k);
  // The brackets take the place of blanks, so marking a row shifts no column.
  return Pad(left, PanelWidth) + "║" + (marked ? "[" : " ") + number + "│" +
         Pad(description, TextWidth) + (marked ? "]" : " ") + "║";
}

std::string ListRowColours(bool red) {
  const std::string c = red ? "C" : "7";
  // The colour applies to the number and the text only; the marks and the divider between them
  // stay F.
  return Repeat("F", NumberColumn - 1) + Repeat(c, NumberWidth) + "F" + Repeat(c, TextWidth) +
         Repeat("F", ScreenColumns - CloseMarkColumn + 1);
}

std::string WhiteRow() {
  return Repeat("F", ScreenColumns);
}

::testing::AssertionResult AllWhiteOnBlue(const Screen& screen) {
  for (int r = 0; r < ScreenRows; ++r) {
    for (int c = 0; c < ScreenColumns; ++c) {
      // Blank cells count too, since their background shows. The failure names the first wrong
      // cell, counted from 1.
      if (screen.cells[r][c].attribute != 0x1F) {
        return ::testing::AssertionFailure() << "attribute " << int{screen.cells[r][c].attribute}
                                             << " at column " << c + 1 << ", row " << r + 1;
      }
    }
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult AllOnBlue(const Screen& screen) {
  for (int r = 0; r < ScreenRows; ++r) {
    for (int c = 0; c < ScreenColumns; ++c) {
      // The mask drops the foreground: 0x17 and 0x1F both give 0x10, while 0x9F, with the blink
      // bit set, gives 0x90 and fails.
      if ((screen.cells[r][c].attribute & 0xF0) != 0x10) {
        return ::testing::AssertionFailure() << "attribute " << int{screen.cells[r][c].attribute}
                                             << " at column " << c + 1 << ", row " << r + 1;
      }
    }
  }
  return ::testing::AssertionSuccess();
}

void ExpectScreen(const Screen& screen, const Rows& expected, int column, int row, bool visible) {
  const Rows actual = Utf8Rows(screen);
  // Leaves this function before the loop could index past a shorter list; the calling test goes
  // on.
  ASSERT_EQ(expected.size(), static_cast<size_t>(ScreenRows));
  for (int r = 0; r < ScreenRows; ++r) EXPECT_EQ(actual[r], expected[r]) << "row " << r + 1;
  EXPECT_EQ(screen.cursor.column, column);
  EXPECT_EQ(screen.cursor.row, row);
  EXPECT_EQ(screen.cursorVisible, visible);
}

std::unique_ptr<DriverImage> ImageOf(const std::vector<uint8_t>& bytes) {
  auto image = std::make_unique<DriverImage>();
  for (size_t i = 0; i < bytes.size(); ++i) image->bytes.Set(static_cast<uint16_t>(i), bytes[i]);
  // Size and indices are 16 bits wide, so bytes may hold at most 65535 elements.
  image->size = static_cast<uint16_t>(bytes.size());
  return image;
}

std::vector<uint8_t> Bytes(const std::string& s) {
  return std::vector<uint8_t>(s.begin(), s.end());
}

void RunFixture::Install(const tools::BuiltDriver& built, const std::string& name) {
  driver = built;
  Install(built.bytes, name);
}

void RunFixture::Install(const std::vector<uint8_t>& bytes, const std::string& name) {
  // Restart passes original itself, which makes this a harmless self-assignment. The driver member
  // is untouched here, so its offsets still describe the last built driver installed.
  original = bytes;
  run->files.files[name] = bytes;
}

void RunFixture::Fail(int request, uint16_t code, std::optional<uint16_t> count) {
  MemoryFiles::Fault fault;
  fault.request = request;
  fault.code = code;
  fault.count = count;
  run->files.faults.push_back(fault);
}

std::vector<uint8_t> RunFixture::Changed(size_t offset, uint8_t value) const {
  std::vector<uint8_t> bytes = original;
  // at() throws on an offset outside the file instead of writing past its end.
  bytes.at(offset) = value;
  return bytes;
}

// Letters follow the order of the log: a full save reads OXORXCWX, which is probe open and close,
// load open, read and close, then save open, write and close.
std::string RunFixture::Requests() const {
  std::string letters;
  for (const MemoryFiles::Entry& entry : run->files.log) {
    switch (entry.request) {
      case MemoryFiles::Request::Open:
        letters += 'O';
        break;
      case MemoryFiles::Request::OpenForSave:
        letters += 'C';
        break;
      case MemoryFiles::Request::Read:
        letters += 'R';
        break;
      case MemoryFiles::Request::Write:
        letters += 'W';
        break;
      case MemoryFiles::Request::Close:
        letters += 'X';
        break;
    }
  }
  return letters;
}

bool RunFixture::AnyCreateOrWrite() const {
  const std::string letters = Requests();
  return letters.find_first_of("CW") != std::string::npos;
}

}  // namespace veskor::testing

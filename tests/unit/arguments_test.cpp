// The command line: which name each file name argument probes, which choice each short
// argument gives, and how several arguments combine.
#include <gtest/gtest.h>

#include "app/arguments.hpp"
#include "app/find_driver.hpp"
#include "support/table_test.hpp"
#include "support/text_string.hpp"
#include "unit_support.hpp"

namespace veskor::testing {
namespace {

// The command line's part of a run: the parse, then the search among the files present.
class ArgumentsTest : public ::testing::Test {
 protected:
  // Parses the words and looks for the driver among the files present, as a run does.
  DriverSearch Parse(const std::vector<std::string>& words) {
    // The pointers borrow the characters of `words`, which outlives both calls below. The words
    // are the user's arguments alone, with no program name in front.
    std::vector<const char*> pointers;
    for (const std::string& w : words) pointers.push_back(w.c_str());
    const Arguments arguments{static_cast<int>(pointers.size()), pointers.data()};
    const CommandLine line = ParseArguments(arguments);
    // The pick is taken over before the search, which cannot change it: a run that ends in
    // UsageAsked still shows the choice given ahead of the request.
    pick = line.pick;
    return FindDriver(io.console, files, line, name);
  }
  // The picked configuration, or -1 for none.
  int Picked() const { return pick.made ? pick.number : -1; }
  std::string Name() const { return AsString(name); }
  // The names that were opened, in order.
  std::vector<std::string> Probed() const {
    // The log holds other kinds of request too, so it is filtered. An open that fails is listed as
    // well, and the log runs on over several Parse calls unless a test clears it.
    std::vector<std::string> names;
    for (const MemoryFiles::Entry& e : files.log) {
      if (e.request == MemoryFiles::Request::Open) names.push_back(e.name);
    }
    return names;
  }
  Rows RowTexts() const { return Utf8Rows(io.console.Model()); }

  MemoryConsole io;
  MemoryFiles files;
  FileName name;
  Pick pick;
};

struct NameCase {
  const char* what;
  const char* argument;
  const char* probed;
};

class FileNameTest : public ArgumentsTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(FileNameTest, ProbesTheCompletedName) {
  const NameCase& c = GetParam();
  // Just the completed name exists, so a wrong completion ends in a missing file instead of
  // DriverSearch::Found.
  files.files[c.probed] = {1, 2, 3};
  ASSERT_EQ(Parse({c.argument}), DriverSearch::Found);
  EXPECT_EQ(Name(), c.probed);
  EXPECT_EQ(Probed(), std::vector<std::string>{c.probed});
  EXPECT_EQ(RowAt(RowTexts(), 1), std::string("Checking: ") + c.probed + " = Found");
  EXPECT_EQ(Picked(), -1);
}

// The cases fit one rule. A name ending in a separator gets IPX.COM; otherwise a dot in fourth
// place from the end counts as an extension, and without it .COM is added. IPX.EXE stays as it is,
// while NET.CO has its dot in third place and becomes NET.CO.COM. Three characters are the
// shortest name here, as two are read as a choice.
INSTANTIATE_TEST_SUITE_P(
    Table, FileNameTest,
    ::testing::Values(NameCase{"NoExtension", "MYIPX", "MYIPX.COM"},
                      NameCase{"DriveRoot", "A:\\", "A:\\IPX.COM"},
                      NameCase{"Folder", "A:\\DRIVERS\\", "A:\\DRIVERS\\IPX.COM"},
                      NameCase{"ShortFolder", "AB\\", "AB\\IPX.COM"},
                      NameCase{"OtherExtension", "IPX.EXE", "IPX.EXE"},
                      NameCase{"TwoLetterExtension", "NET.CO", "NET.CO.COM"},
                      NameCase{"ThreeCharacters", "ABC", "ABC.COM"},
                      NameCase{"OneLetterExtension", "A.B", "A.B.COM"},
                      NameCase{"SmallLetters", "ipx.com", "ipx.com"},
                      NameCase{"HostSeparator", "net/", "net/IPX.COM"},
                      NameCase{"FullPath", "A:\\NET\\IPX.COM", "A:\\NET\\IPX.COM"}),
    NamedByWhat());

struct ChoiceCase {
  const char* what;
  const char* argument;
  int16_t value;      // what the word gives by its digit arithmetic
  int pick;           // the pick it leaves, -1 for none
  int pickWithThree;  // the pick when "3" follows it: a negative value blocks the 3
};

class ChoiceTest : public ArgumentsTest, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(ChoiceTest, GivesTheChoiceInEitherOrder) {
  const ChoiceCase& c = GetParam();
  files.files["IPX.COM"] = {1};
  // The number is checked by itself first, since a missing pick does not tell whether the value
  // was negative or above 15.
  EXPECT_EQ(ChoiceFromArgument(c.argument), c.value) << c.argument;
  ASSERT_EQ(Parse({"IPX.COM", c.argument}), DriverSearch::Found);
  EXPECT_EQ(Picked(), c.pick) << c.argument;
  ASSERT_EQ(Parse({c.argument, "IPX.COM"}), DriverSearch::Found);
  EXPECT_EQ(Picked(), c.pick) << c.argument << " first";
  // The 3 tells the two kinds of unusable value apart: after 16 it is picked, after -5 it is not.
  ASSERT_EQ(Parse({c.argument, "3", "IPX.COM"}), DriverSearch::Found);
  EXPECT_EQ(Picked(), c.pickWithThree) << c.argument << " 3";
}

// Each character counts as its code less that of '0', and the first of two is worth ten times as
// much: A is 65 - 48 = 17, 1/ is 10 - 1 = 9, -1 is -3 * 10 + 1 = -29 and A: is 170 + 10 = 180.
// Values from 0 to 15 become the pick.
INSTANTIATE_TEST_SUITE_P(
    Table, ChoiceTest,
    ::testing::Values(
        ChoiceCase{"Digit", "5", 5, 5, 5}, ChoiceCase{"LeadingZero", "07", 7, 7, 7},
        ChoiceCase{"Fifteen", "15", 15, 15, 15}, ChoiceCase{"Sixteen", "16", 16, -1, 3},
        ChoiceCase{"Letter", "A", 17, -1, 3}, ChoiceCase{"SlashAfterDigit", "1/", 9, 9, 9},
        ChoiceCase{"SlashBeforeDigit", "/5", -5, -1, -1}, ChoiceCase{"MinusOne", "-1", -29, -1, -1},
        ChoiceCase{"DriveLetter", "A:", 180, -1, 3}, ChoiceCase{"Zero", "0", 0, 0, 0},
        ChoiceCase{"DoubleZero", "00", 0, 0, 0}, ChoiceCase{"NinetyNine", "99", 99, -1, 3}),
    NamedByWhat());

// Without the backslash A: has two characters and is read as the choice 180, not as a drive. No
// name candidate is left, so the search falls back on IPX.COM.
TEST_F(ArgumentsTest, DriveLetterAloneIsAChoiceAndTheDefaultIsProbed) {
  files.files["IPX.COM"] = {1};
  ASSERT_EQ(Parse({"A:"}), DriverSearch::Found);
  EXPECT_EQ(Picked(), -1);
  EXPECT_EQ(Name(), "IPX.COM");
  EXPECT_EQ(Probed(), std::vector<std::string>{"IPX.COM"});
}

struct SequenceCase {
  const char* what;
  std::vector<std::string> words;
  int pick;
};

class ChoiceSequenceTest : public ArgumentsTest,
                           public ::testing::WithParamInterface<SequenceCase> {};

TEST_P(ChoiceSequenceTest, TakesTheFirstUsableChoice) {
  const SequenceCase& c = GetParam();
  // No sequence holds a file name, so the search has to find the default.
  files.files["IPX.COM"] = {1};
  ASSERT_EQ(Parse(c.words), DriverSearch::Found);
  EXPECT_EQ(Picked(), c.pick);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ChoiceSequenceTest,
    ::testing::Values(SequenceCase{"FirstUsableWins", {"5", "7"}, 5},
                      // A gives 17, above the list, so 5 is still taken.
                      SequenceCase{"AboveTheListLetsALaterOneThrough", {"A", "5"}, 5},
                      // A negative result (-29) blocks every later choice.
                      SequenceCase{"NegativeBlocksLaterOnes", {"-1", "5"}, -1},
                      SequenceCase{"SixteenThenThree", {"16", "3", "4"}, 3},
                      SequenceCase{"NegativeThenSixteenThenTwo", {"/5", "16", "2"}, -1}),
    NamedByWhat());

// The failed open leaves its error row and the search goes on to the default name, which gets the
// next row. The empty row 3 shows that nothing else was tried.
TEST_F(ArgumentsTest, MissingCandidateIsDroppedAndTheChoiceStillTaken) {
  files.files["IPX.COM"] = {1};
  ASSERT_EQ(Parse({"MYIPX", "3"}), DriverSearch::Found);
  EXPECT_EQ(Name(), "IPX.COM");
  EXPECT_EQ(Picked(), 3);
  EXPECT_EQ(Probed(), (std::vector<std::string>{"MYIPX.COM", "IPX.COM"}));
  const Rows rows = RowTexts();
  EXPECT_EQ(RowAt(rows, 1), "Checking: MYIPX.COM = ERROR: Path not found");
  EXPECT_EQ(RowAt(rows, 2), "Checking: IPX.COM = Found");
  EXPECT_EQ(RowAt(rows, 3), "");
}

// IPX.COM is absent here, and the two probed names show that the default is not opened once a
// named file is found.
TEST_F(ArgumentsTest, LaterCandidateIsTriedAfterAMissingOne) {
  files.files["SECOND.COM"] = {1};
  ASSERT_EQ(Parse({"FIRST", "SECOND"}), DriverSearch::Found);
  EXPECT_EQ(Name(), "SECOND.COM");
  EXPECT_EQ(Probed(), (std::vector<std::string>{"FIRST.COM", "SECOND.COM"}));
}

TEST_F(ArgumentsTest, SecondFileNameAfterAFoundOneIsIgnoredWithoutARow) {
  files.files["ONE.COM"] = {1};
  files.files["TWO.COM"] = {1};
  ASSERT_EQ(Parse({"ONE", "TWO"}), DriverSearch::Found);
  EXPECT_EQ(Name(), "ONE.COM");
  EXPECT_EQ(Probed(), std::vector<std::string>{"ONE.COM"});
  EXPECT_EQ(RowAt(RowTexts(), 2), "");
}

// An empty word is neither a choice nor a name: it does not block the 4 behind it and opens
// nothing.
TEST_F(ArgumentsTest, EmptyArgumentsAreIgnored) {
  files.files["IPX.COM"] = {1};
  ASSERT_EQ(Parse({"", "4", "", "IPX.COM", ""}), DriverSearch::Found);
  EXPECT_EQ(Picked(), 4);
  EXPECT_EQ(Probed(), std::vector<std::string>{"IPX.COM"});
}

TEST_F(ArgumentsTest, ANameTooLongToHoldIsRefusedWithoutOpeningAnything) {
  // 254 characters get ".COM" and would be cut at 255; 300 do not fit at all. Neither a
  // shortened name nor the fall-back IPX.COM may be opened in its place.
  files.files["IPX.COM"] = {1};
  for (size_t length : {254u, 300u}) {
    SCOPED_TRACE(length);
    // Screen and log start empty in each round, so that row 1 and the probed names belong to the
    // length being tried.
    io.console.ClearScreen();
    files.log.clear();
    const std::string longName(length, 'A');
    // The names a cut would give exist, so opening one would be seen.
    files.files[std::string(255, 'A')] = {1};
    // 254 + 4 = 258 characters cut at 255 leave the 254 letters and the dot; 300 cut there leave
    // 255 letters.
    files.files[std::string(254, 'A') + "."] = {1};
    ASSERT_EQ(Parse({longName, "2"}), DriverSearch::NoDriverFile);
    EXPECT_TRUE(Probed().empty());
    EXPECT_EQ(RowTexts()[0], "ERROR: This file name is too long for VESKOR!!!");
  }
}

TEST_F(ArgumentsTest, UsageRequestEndsTheRunAtItsPosition) {
  files.files["IPX.COM"] = {1};
  EXPECT_EQ(Parse({"3", "?", "IPX.COM"}), DriverSearch::UsageAsked);
  EXPECT_EQ(Picked(), 3);  // handled before the request
  EXPECT_TRUE(Probed().empty());
  // Only the exact words ask for usage: "??" is a choice candidate (165, so none).
  EXPECT_EQ(Parse({"??", "IPX.COM"}), DriverSearch::Found);
  EXPECT_EQ(Picked(), -1);
  EXPECT_EQ(Probed(), std::vector<std::string>{"IPX.COM"});
}

struct UsageCase {
  const char* what;
  std::vector<std::string> words;
  std::vector<std::string> probed;
  std::string firstRow;
};

class UsageRequestTest : public ArgumentsTest, public ::testing::WithParamInterface<UsageCase> {};

// IPX.COM is present in each case, so a fall-back to the default after the request would show up
// among the probed names.
TEST_P(UsageRequestTest, ComesAfterTheNamesBeforeItAndSkipsTheDefault) {
  const UsageCase& c = GetParam();
  files.files["IPX.COM"] = {1};
  EXPECT_EQ(Parse(c.words), DriverSearch::UsageAsked);
  EXPECT_EQ(Probed(), c.probed);
  EXPECT_EQ(RowAt(RowTexts(), 1), c.firstRow);
}

// After the missing MYIPX.COM the search would go on to the default, but the request ends it
// first. With the request in front, no name is checked and row 1 stays empty.
INSTANTIATE_TEST_SUITE_P(Table, UsageRequestTest,
                         ::testing::Values(UsageCase{"AfterAFoundName",
                                                     {"IPX.COM", "?"},
                                                     {"IPX.COM"},
                                                     "Checking: IPX.COM = Found"},
                                           UsageCase{"AfterAMissingName",
                                                     {"MYIPX", "/?"},
                                                     {"MYIPX.COM"},
                                                     "Checking: MYIPX.COM = ERROR: Path not found"},
                                           UsageCase{"BeforeAName", {"?", "MYIPX"}, {}, ""}),
                         NamedByWhat());

}  // namespace
}  // namespace veskor::testing

// The command line: which name each file name argument probes, which choice each short
// argument gives, and how several arguments combine.
#include <gtest/gtest.h>

#include "app/arguments.hpp"
#include "support/text_string.hpp"
#include "unit_support.hpp"

namespace veskor::testing {
namespace {

class ArgumentsTest : public ::testing::Test {
 protected:
  // Parses the words with the given files present.
  ArgumentsOutcome Parse(const std::vector<std::string>& words) {
    std::vector<const char*> pointers;
    for (const std::string& w : words) pointers.push_back(w.c_str());
    const Arguments arguments{static_cast<int>(pointers.size()), pointers.data()};
    return ParseArguments(io.console, files, arguments, name, config);
  }
  std::string Name() const { return AsString(name); }
  // The names that were opened, in order.
  std::vector<std::string> Probed() const {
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
  DriverConfig config;
};

struct NameCase {
  const char* argument;
  const char* probed;
};

class FileNameTest : public ArgumentsTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(FileNameTest, ProbesTheCompletedName) {
  const NameCase& c = GetParam();
  files.files[c.probed] = {1, 2, 3};
  ASSERT_EQ(Parse({c.argument}), ArgumentsOutcome::DriverFound);
  EXPECT_EQ(Name(), c.probed);
  EXPECT_EQ(Probed(), std::vector<std::string>{c.probed});
  EXPECT_EQ(RowTexts()[0], std::string("Checking: ") + c.probed + " = Found");
  EXPECT_EQ(config.choice, -1);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FileNameTest,
    ::testing::Values(NameCase{"MYIPX", "MYIPX.COM"}, NameCase{"A:\\", "A:\\IPX.COM"},
                      NameCase{"A:\\DRIVERS\\", "A:\\DRIVERS\\IPX.COM"},
                      NameCase{"AB\\", "AB\\IPX.COM"}, NameCase{"IPX.EXE", "IPX.EXE"},
                      NameCase{"NET.CO", "NET.CO.COM"}, NameCase{"ABC", "ABC.COM"},
                      NameCase{"A.B", "A.B.COM"}, NameCase{"ipx.com", "ipx.com"},
                      NameCase{"net/", "net/IPX.COM"},
                      NameCase{"A:\\NET\\IPX.COM", "A:\\NET\\IPX.COM"}));

struct ChoiceCase {
  const char* argument;
  int16_t choice;
};

class ChoiceTest : public ArgumentsTest, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(ChoiceTest, GivesTheChoiceInEitherOrder) {
  const ChoiceCase& c = GetParam();
  files.files["IPX.COM"] = {1};
  ASSERT_EQ(Parse({"IPX.COM", c.argument}), ArgumentsOutcome::DriverFound);
  EXPECT_EQ(config.choice, c.choice) << c.argument;
  ASSERT_EQ(Parse({c.argument, "IPX.COM"}), ArgumentsOutcome::DriverFound);
  EXPECT_EQ(config.choice, c.choice) << c.argument << " first";
}

INSTANTIATE_TEST_SUITE_P(Table, ChoiceTest,
                         ::testing::Values(ChoiceCase{"5", 5}, ChoiceCase{"07", 7},
                                           ChoiceCase{"15", 15}, ChoiceCase{"16", -1},
                                           ChoiceCase{"A", -1}, ChoiceCase{"1/", 9},
                                           ChoiceCase{"/5", -5}, ChoiceCase{"-1", -29},
                                           ChoiceCase{"A:", -1}, ChoiceCase{"0", 0},
                                           ChoiceCase{"00", 0}, ChoiceCase{"99", -1}));

TEST_F(ArgumentsTest, DriveLetterAloneIsAChoiceAndTheDefaultIsProbed) {
  files.files["IPX.COM"] = {1};
  ASSERT_EQ(Parse({"A:"}), ArgumentsOutcome::DriverFound);
  EXPECT_EQ(config.choice, -1);
  EXPECT_EQ(Name(), "IPX.COM");
  EXPECT_EQ(Probed(), std::vector<std::string>{"IPX.COM"});
}

TEST_F(ArgumentsTest, SequencesOfChoices) {
  files.files["IPX.COM"] = {1};
  struct Case {
    std::vector<std::string> words;
    int16_t choice;
  };
  const Case cases[] = {
      {{"5", "7"}, 5},     // the first usable one wins
      {{"A", "5"}, 5},     // A gives -1, so 5 is still taken
      {{"-1", "5"}, -29},  // a negative result blocks every later choice
      {{"16", "3", "4"}, 3}, {{"/5", "16", "2"}, -5},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Parse(c.words), ArgumentsOutcome::DriverFound);
    EXPECT_EQ(config.choice, c.choice) << c.words[0] << " " << c.words[1];
  }
}

TEST_F(ArgumentsTest, MissingCandidateIsDroppedAndTheChoiceStillTaken) {
  files.files["IPX.COM"] = {1};
  ASSERT_EQ(Parse({"MYIPX", "3"}), ArgumentsOutcome::DriverFound);
  EXPECT_EQ(Name(), "IPX.COM");
  EXPECT_EQ(config.choice, 3);
  EXPECT_EQ(Probed(), (std::vector<std::string>{"MYIPX.COM", "IPX.COM"}));
  const Rows rows = RowTexts();
  EXPECT_EQ(rows[0], "Checking: MYIPX.COM = ERROR: Path not found");
  EXPECT_EQ(rows[1], "Checking: IPX.COM = Found");
  EXPECT_EQ(rows[2], "");
}

TEST_F(ArgumentsTest, LaterCandidateIsTriedAfterAMissingOne) {
  files.files["SECOND.COM"] = {1};
  ASSERT_EQ(Parse({"FIRST", "SECOND"}), ArgumentsOutcome::DriverFound);
  EXPECT_EQ(Name(), "SECOND.COM");
  EXPECT_EQ(Probed(), (std::vector<std::string>{"FIRST.COM", "SECOND.COM"}));
}

TEST_F(ArgumentsTest, SecondFileNameAfterAFoundOneIsIgnoredWithoutARow) {
  files.files["ONE.COM"] = {1};
  files.files["TWO.COM"] = {1};
  ASSERT_EQ(Parse({"ONE", "TWO"}), ArgumentsOutcome::DriverFound);
  EXPECT_EQ(Name(), "ONE.COM");
  EXPECT_EQ(Probed(), std::vector<std::string>{"ONE.COM"});
  EXPECT_EQ(RowTexts()[1], "");
}

TEST_F(ArgumentsTest, EmptyArgumentsAreIgnored) {
  files.files["IPX.COM"] = {1};
  ASSERT_EQ(Parse({"", "4", "", "IPX.COM", ""}), ArgumentsOutcome::DriverFound);
  EXPECT_EQ(config.choice, 4);
  EXPECT_EQ(Probed(), std::vector<std::string>{"IPX.COM"});
}

TEST_F(ArgumentsTest, ANameTooLongToHoldIsNeverOpenedUnderAShortenedName) {
  // 254 characters get ".COM" and would be cut at 255; 300 do not fit at all.
  files.files["IPX.COM"] = {1};
  for (size_t length : {254u, 300u}) {
    files.log.clear();
    const std::string longName(length, 'A');
    // The names a cut would give exist, so opening one would be seen.
    files.files[std::string(255, 'A')] = {1};
    files.files[std::string(254, 'A') + "."] = {1};
    ASSERT_EQ(Parse({longName}), ArgumentsOutcome::DriverFound);
    EXPECT_EQ(Probed(), std::vector<std::string>{"IPX.COM"}) << length;
    EXPECT_EQ(Name(), "IPX.COM");
  }
}

TEST_F(ArgumentsTest, UsageRequestEndsTheRunAtItsPosition) {
  files.files["IPX.COM"] = {1};
  EXPECT_EQ(Parse({"3", "?", "IPX.COM"}), ArgumentsOutcome::UsageShown);
  EXPECT_EQ(config.choice, 3);  // handled before the request
  EXPECT_TRUE(Probed().empty());
  // Only the exact words ask for usage: "??" is a choice candidate (165, so none).
  EXPECT_EQ(Parse({"??", "IPX.COM"}), ArgumentsOutcome::DriverFound);
  EXPECT_EQ(config.choice, -1);
  EXPECT_EQ(Probed(), std::vector<std::string>{"IPX.COM"});
}

}  // namespace
}  // namespace veskor::testing

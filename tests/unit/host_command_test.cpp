// The host's command line and exit statuses: which words are options, which are left to
// the program's rules, which are refused; and how each end of a run, in the host's rule
// that a named file must open, maps to its status.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver_builder.hpp"
#include "posix_options.hpp"
#include "support/memory_platform.hpp"
#include "support/table_test.hpp"

namespace veskor::testing {
namespace {

// Rows are filled by position, so a row may stop after the last field it cares about and leave the
// defaults to the rest; a field added in the middle would shift every longer row. On a refused
// row, one whose error is not empty, the fields from left onward are not compared.
struct ParseCase {
  const char* what;
  // The program's own name is not among these words: a lone "-h" in first place must already count
  // as an option.
  std::vector<const char*> words;
  std::string error;                   // empty: accepted
  std::vector<std::string> left = {};  // the words left for the program or --find
  HostOption option = HostOption::None;
  // A null pointer means that no image was named.
  const char* image = nullptr;
  // Zero means that no partition was given. It cannot be mistaken for a number from the command
  // line, since "--partition 0" is refused.
  int partition = 0;
  bool find = false;
  bool null = false;
};

class HostCommandTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(HostCommandTest, TakesItsOptionsAndLeavesTheRest) {
  const ParseCase& c = GetParam();
  HostCommand command;
  // The vector has no null pointer after its last word, as a real argv would, so the parser has to
  // stop by the count alone.
  const bool accepted = ParseHostCommand(static_cast<int>(c.words.size()), c.words.data(), command);
  // Checked on accepted rows too, where the text must be empty. The refusal must match to the
  // letter, including which spelling it quotes: "-i" without a name is reported as "-i", and
  // "--image=" as "--image".
  EXPECT_EQ(command.error, c.error);
  EXPECT_EQ(accepted, c.error.empty());
  // After a refusal only the error and the return value are held to anything; what else the
  // command contains is left open.
  if (!accepted) return;
  // Rebuilt as strings so that the words are compared by their text and order.
  EXPECT_EQ(std::vector<std::string>(command.words.begin(), command.words.end()), c.left);
  EXPECT_EQ(command.option, c.option);
  // A std::string must not be built from a null pointer, so "-" stands in for "no image" on both
  // sides before they are compared.
  EXPECT_EQ(command.image == nullptr ? std::string("-") : command.image,
            c.image == nullptr ? std::string("-") : c.image);
  EXPECT_EQ(command.partition, c.partition);
  EXPECT_EQ(command.find, c.find);
  EXPECT_EQ(command.null, c.null);
}

// Order decides several rows. "--help --bogus" is accepted because nothing after the help request
// is judged, while "--bogus --help" is refused at its first word. The first "--" is dropped and
// ends the options, so a second one stays as a word. "-0" depends on the whole line: alone it is a
// word, with "--find" even after it it sets null, and behind "--" it is a word again.
INSTANTIATE_TEST_SUITE_P(
    Table, HostCommandTest,
    ::testing::Values(
        ParseCase{"NameAndChoice", {"NET/", "3"}, "", {"NET/", "3"}},
        ParseCase{"UsageWords", {"?", "/?"}, "", {"?", "/?"}},
        ParseCase{"DashAndDigitIsAChoice", {"-1", "-9"}, "", {"-1", "-9"}},
        ParseCase{"DashAloneIsAWord", {"-"}, "", {"-"}},
        ParseCase{"DashAndSignIsAWord", {"-?"}, "", {"-?"}},
        ParseCase{"DashZeroIsAChoiceWithoutFind", {"-0"}, "", {"-0"}},
        ParseCase{"UnknownLong", {"IPX.COM", "--dry-run", "3"}, "unknown option '--dry-run'"},
        ParseCase{"UnknownShort", {"-n", "3"}, "unknown option '-n'"},
        ParseCase{"UnknownCapital", {"-V"}, "unknown option '-V'"},
        ParseCase{"FindWithAValue", {"--find=tree", "3"}, "unknown option '--find=tree'"},
        ParseCase{"ImageLookalike", {"--images", "a.img"}, "unknown option '--images'"},
        ParseCase{"EndOfOptions",
                  {"--", "-odd.com", "--help", "--", "3"},
                  "",
                  {"-odd.com", "--help", "--", "3"}},
        ParseCase{"UnknownAfterEndOfOptions", {"--", "-n"}, "", {"-n"}},
        ParseCase{"Help", {"IPX.COM", "--help", "--bogus"}, "", {"IPX.COM"}, HostOption::Help},
        ParseCase{"ShortHelp", {"-h"}, "", {}, HostOption::Help},
        ParseCase{"Version", {"--version"}, "", {}, HostOption::Version},
        ParseCase{"UnknownBeforeHelp", {"--bogus", "--help"}, "unknown option '--bogus'"},
        ParseCase{
            "Image", {"-i", "a.img", "NET/", "3"}, "", {"NET/", "3"}, HostOption::None, "a.img"},
        ParseCase{"ImageJoined", {"--image=a.img"}, "", {}, HostOption::None, "a.img"},
        ParseCase{
            "ImageNamedLikeAnOption", {"--image", "-x.img"}, "", {}, HostOption::None, "-x.img"},
        ParseCase{"ImageWithoutName", {"NET/", "-i"}, "-i needs the name of a disk image"},
        ParseCase{"ImageEmpty", {"--image="}, "--image needs the name of a disk image"},
        ParseCase{"TwoImages", {"-i", "a.img", "-i", "b.img"}, "only one disk image at a time"},
        ParseCase{
            "Partition", {"-i", "a.img", "--partition", "5"}, "", {}, HostOption::None, "a.img", 5},
        ParseCase{"PartitionJoined",
                  {"--partition=255", "-i", "a.img"},
                  "",
                  {},
                  HostOption::None,
                  "a.img",
                  255},
        ParseCase{"PartitionTwice",
                  {"-i", "a.img", "--partition", "63", "--partition", "63"},
                  "--partition was given twice"},
        ParseCase{"PartitionTwiceOtherNumbers",
                  {"-i", "a.img", "--partition=1", "--partition", "2"},
                  "--partition was given twice"},
        ParseCase{"PartitionZero",
                  {"-i", "a.img", "--partition", "0"},
                  "--partition takes one partition number from 1 to 255, not '0'"},
        ParseCase{"PartitionSigned",
                  {"-i", "a.img", "--partition", "+1"},
                  "--partition takes one partition number from 1 to 255, not '+1'"},
        ParseCase{"PartitionWithoutNumber",
                  {"-i", "a.img", "--partition"},
                  "--partition needs a partition number"},
        ParseCase{"PartitionWithoutImage", {"--partition", "1"}, "--partition needs --image"},
        ParseCase{"Find",
                  {"--find", "/srv/a", "/srv/b"},
                  "",
                  {"/srv/a", "/srv/b"},
                  HostOption::None,
                  nullptr,
                  0,
                  true},
        ParseCase{"FindAfterItsPath",
                  {"/srv/a", "--find"},
                  "",
                  {"/srv/a"},
                  HostOption::None,
                  nullptr,
                  0,
                  true},
        ParseCase{
            "FindNull", {"--find", "--null"}, "", {}, HostOption::None, nullptr, 0, true, true},
        ParseCase{"FindShortNull",
                  {"-0", "--find", "--", "-0"},
                  "",
                  {"-0"},
                  HostOption::None,
                  nullptr,
                  0,
                  true,
                  true},
        ParseCase{"FindTwice", {"--find", "--find"}, "--find was given twice"},
        ParseCase{"NullWithoutFind", {"--null"}, "--null goes with --find"},
        ParseCase{"FindAfterEndOfOptionsIsAWord", {"--", "--find", "-0"}, "", {"--find", "-0"}}),
    NamedByWhat());

// Each end of a run in the host's rule, and the status the host gives it.
enum class Content { Driver, NoFile, NoDriver };
// One run from start to end: what the user gives, what the disk holds and does, and both the end
// the core reports and the status made from it.
struct EndCase {
  const char* what;
  std::vector<std::string> arguments;
  // Keys queued before the run starts; rows that give the choice as an argument leave this empty.
  std::vector<uint8_t> keys;
  // Each fault picks one file request of the run and gives it an error code, a short count, or
  // neither for the requests not listed.
  std::vector<MemoryFiles::Fault> faults;
  Content ipx;  // what ./IPX.COM holds
  RunEnd end;
  int status;
};

class RunEndTest : public ::testing::TestWithParam<EndCase> {};

TEST_P(RunEndTest, EachEndHasItsStatus) {
  const EndCase& c = GetParam();
  auto run = std::make_unique<MemoryRun>();
  // Must be set before Run. It is what makes NamedFileMissing end as NotReconfigured although
  // IPX.COM holds a good driver; under the default rule the same arguments fall back to IPX.COM
  // and save, as FailedNameTest shows.
  run->failedName = FailedName::EndsSearch;
  const std::vector<uint8_t> driver = tools::BuildDriver(tools::SampleLayout()).bytes;
  // For NoFile neither condition holds, so the map gets no entry at all. An entry with no bytes
  // would be an existing, empty file, which is a different case.
  if (c.ipx == Content::Driver) run->files.files["IPX.COM"] = driver;
  if (c.ipx == Content::NoDriver) run->files.files["IPX.COM"] = tools::NotADriver();
  // A valid driver under a name no row mentions, there to show up in the log if the run ever went
  // looking for other files.
  run->files.files["OTHER.COM"] = driver;
  run->files.faults = c.faults;
  run->io.keyboard.keys.assign(c.keys.begin(), c.keys.end());
  const RunResult result = run->Run(c.arguments);
  // The exit code is the same on every row, so the host can tell the ends apart only by
  // result.end.
  EXPECT_EQ(result.exitCode, ExitNormal) << "the core itself ends as DOS does";
  EXPECT_EQ(result.end, c.end);
  EXPECT_EQ(HostExitStatus(result.end), c.status);
  // OTHER.COM is never named, so never opened, whatever else failed.
  for (const MemoryFiles::Entry& e : run->files.log) EXPECT_NE(e.name, "OTHER.COM");
}

// Status 0 also covers a usage request, which saves nothing. Status 1 means that the choice was
// not saved, as when the save's open is refused. Status 3 is kept for a save that failed once
// writing had begun: after 10 bytes of a short write, or at a close that fails after the write,
// the file may already have changed.
INSTANTIATE_TEST_SUITE_P(
    Table, RunEndTest,
    ::testing::Values(
        EndCase{"Saved", {"2"}, {}, {}, Content::Driver, RunEnd::Reconfigured, 0},
        EndCase{"SavedFromTheList", {}, {13}, {}, Content::Driver, RunEnd::Reconfigured, 0},
        EndCase{"UsageAsked", {"?"}, {}, {}, Content::Driver, RunEnd::UsageShown, 0},
        EndCase{"Esc", {}, {27}, {}, Content::Driver, RunEnd::NotReconfigured, 1},
        EndCase{"NoDriverFile", {"2"}, {}, {}, Content::NoFile, RunEnd::NotReconfigured, 1},
        EndCase{"NamedFileMissing",
                {"NOPE.COM", "2"},
                {},
                {},
                Content::Driver,
                RunEnd::NotReconfigured,
                1},
        EndCase{"NotADriver", {"2"}, {}, {}, Content::NoDriver, RunEnd::NotADriver, 1},
        EndCase{"SaveRefusedAtTheOpen",
                {"2"},
                {},
                {{.request = run_request::SaveOpen, .code = 5, .count = {}}},
                Content::Driver,
                RunEnd::NotReconfigured,
                1},
        EndCase{"ShortWrite",
                {"2"},
                {},
                {{.request = run_request::SaveWrite, .count = uint16_t{10}}},
                Content::Driver,
                RunEnd::MayBeReconfigured,
                3},
        EndCase{"CommitFailedAfterTheWrite",
                {"2"},
                {},
                {{.request = run_request::SaveClose, .code = 162, .count = {}}},
                Content::Driver,
                RunEnd::MayBeReconfigured,
                3}),
    NamedByWhat());

// The default rule, DOS's and the page's, is kept: a named file that does not open leads
// to IPX.COM.
TEST(FailedNameTest, OnDosAMissingNameStillFallsBackToIpxCom) {
  // failedName is left untouched here, since the default value is the thing under test.
  auto run = std::make_unique<MemoryRun>();
  run->files.files["IPX.COM"] = tools::BuildDriver(tools::SampleLayout()).bytes;
  const RunResult result = run->Run({"NOPE.COM", "2"});
  EXPECT_EQ(result.end, RunEnd::Reconfigured);
  // The whole file is compared with a second build from the same layout, so this relies on
  // BuildDriver giving the same bytes each time. It also catches a save that reached the right
  // file but altered more than choice 2 requires.
  EXPECT_EQ(run->files.files["IPX.COM"], tools::BuildDriver(tools::SampleLayout()).SavedWith(2));
}

}  // namespace
}  // namespace veskor::testing

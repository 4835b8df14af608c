// Every message sequence of a run, as whole screens: what the user reads on each way
// the program ends, with the driver file left as it was on every abort.
#include <gtest/gtest.h>

#include "app/messages.hpp"
#include "support/table_test.hpp"
#include "unit_support.hpp"

namespace veskor::testing {
namespace {

const std::string Checking = "Checking: IPX.COM = Found";
const std::string DriveNotReadyText = "Drive not ready, or write protected";

// The end of every abort after the usage block: a blank row, the closing line, a blank
// row, and the row the cursor is left on.
Rows Closing(const std::string& line) {
  return {"", line, "", ""};
}

class MessagesTest : public RunFixture {
 protected:
  void SetUp() override { Install(tools::BuildDriver(tools::DriverLayout{})); }

  // An abort: exit code 0, the cursor visible at column 1 of the row after the last one
  // written, every cell white on blue, and the driver file as it was.
  void ExpectAbort(const RunResult& result, const Rows& written) {
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_FALSE(result.outOfKeys);
    const int cursorRow = static_cast<int>(written.size() < 25 ? written.size() : 25);
    ExpectScreen(result.screen, Screenful(written), 1, cursorRow);
    EXPECT_TRUE(AllWhiteOnBlue(result.screen));
    if (run->files.files.count("IPX.COM") > 0) {
      EXPECT_EQ(FileBytes(), original);
    }
  }
};

TEST_F(MessagesTest, UsageRequestAloneFollowsTheBannerWithABlankRow) {
  for (const char* request : {"?", "/?"}) {
    Restart();
    const RunResult result = Run({request});
    ExpectAbort(result, Banner + Rows{""} + Usage + Rows{""});
    EXPECT_EQ(Requests(), "") << request;
  }
}

TEST_F(MessagesTest, UsageRequestStopsTheCommandLineWhereItStands) {
  // Arguments after it are not looked at: no probe of the file named after it.
  RunResult result = Run({"?", "IPX.COM", "3"});
  ExpectAbort(result, Banner + Rows{""} + Usage + Rows{""});
  EXPECT_EQ(Requests(), "");

  // A file named before it is probed and found first; the usage text then starts on a
  // fresh row, so a blank row stands between.
  Restart();
  result = Run({"IPX.COM", "?"});
  ExpectAbort(result, Banner + Rows{Checking, ""} + Usage + Rows{""});
  EXPECT_EQ(Requests(), "OX");
}

TEST_F(MessagesTest, NoArgumentAndNoIpxComEndsWithUsage) {
  run->files.files.clear();
  const RunResult result = Run({});
  ExpectAbort(result, Banner + Rows{"Checking: IPX.COM = ERROR: Path not found"} + Usage +
                          Closing("IPX NOT reconfigured!!!"));
  EXPECT_EQ(Requests(), "O");
  EXPECT_EQ(run->files.files.count("IPX.COM"), 0u);
}

TEST_F(MessagesTest, MissingCandidateGivesItsOwnRowAndTheDefaultIsProbedNext) {
  run->files.files.clear();
  const RunResult result = Run({"NOFILE", "3"});
  ExpectAbort(result, Banner +
                          Rows{"Checking: NOFILE.COM = ERROR: Path not found",
                               "Checking: IPX.COM = ERROR: Path not found"} +
                          Usage + Closing("IPX NOT reconfigured!!!"));
}

TEST_F(MessagesTest, MissingCandidateThenFoundDefaultReconfiguresTheDefault) {
  Install(tools::BuildDriver(tools::SampleLayout()));
  const RunResult result = Run({"MYIPX", "3"});
  EXPECT_EQ(result.exitCode, 0);
  Rows expected =
      Banner + Rows{"Checking: MYIPX.COM = ERROR: Path not found", Checking, "Loading IPX..."};
  expected = Screenful(expected);
  RowAt(expected, 23) = "File: IPX.COM";
  RowAt(expected, 24) = "Saving IPX...Saved!";
  ExpectScreen(result.screen, expected, 1, 24);
  EXPECT_TRUE(AllWhiteOnBlue(result.screen));
  EXPECT_EQ(FileBytes(), Changed(driver.ChoiceOffset(), 3));
  EXPECT_EQ(run->files.log.front().name, "MYIPX.COM");
}

TEST_F(MessagesTest, SuccessShowsFileAndSavedOnRows23And24) {
  const RunResult result = Run({"IPX.COM", "1"});
  EXPECT_EQ(result.exitCode, 0);
  Rows expected = Screenful(Banner + Rows{Checking, "Loading IPX..."});
  RowAt(expected, 23) = "File: IPX.COM";
  RowAt(expected, 24) = "Saving IPX...Saved!";
  ExpectScreen(result.screen, expected, 1, 24);
  EXPECT_TRUE(AllWhiteOnBlue(result.screen));
  EXPECT_EQ(FileBytes(), Changed(driver.ChoiceOffset(), 1));
  EXPECT_EQ(Requests(), "OXORXCWX");
  EXPECT_EQ(run->files.OpenHandles(), 0);
}

TEST_F(MessagesTest, FilesOfTheImageCapacityAndMoreAreTooLarge) {
  for (size_t size : {61440u, 61441u, 70000u}) {
    SCOPED_TRACE(size);
    FreshRun();
    tools::DriverLayout layout;
    layout.padTo = size;
    Install(tools::BuildDriver(layout));
    const RunResult result = Run({"IPX.COM", "1"});
    ExpectAbort(result, Banner +
                            Rows{Checking, "Loading IPX...",
                                 "ERROR: This IPX is too large for VESKOR 1.2!!!", ""} +
                            Usage + Closing("IPX NOT reconfigured!"));
    EXPECT_EQ(Requests(), "OXORX");
    EXPECT_EQ(run->files.OpenHandles(), 0);
  }
}

// Failures between the probe and the marker search: the report stands on the row where
// the cursor is, and the usage block follows on the next row.
struct LoadFailure {
  const char* what;
  int request;  // 1 probe open, 2 probe close, 3 load open, 4 read, 5 load close
  uint16_t code;
  Rows rows;  // from row 4 to the report's row
  const char* closing;
  // A driver named on the command line, beside IPX.COM; empty: the default name alone.
  std::string named = "";
};

class LoadFailureTest : public MessagesTest, public ::testing::WithParamInterface<LoadFailure> {};

TEST_P(LoadFailureTest, ReportsOnTheCurrentRowThenUsage) {
  const LoadFailure& f = GetParam();
  Fail(f.request, f.code);
  if (!f.named.empty()) Install(original, f.named);
  const RunResult result =
      Run(f.named.empty() ? std::vector<std::string>{"1"} : std::vector<std::string>{f.named, "1"});
  ExpectAbort(result, Banner + f.rows + Usage + Closing(f.closing));
  EXPECT_FALSE(AnyCreateOrWrite());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LoadFailureTest,
    ::testing::Values(LoadFailure{"ReadOnlyFileAtTheProbe",
                                  1,
                                  5,
                                  {"Checking: IPX.COM = ERROR: File locked or hidden"},
                                  "IPX NOT reconfigured!!!"},
                      LoadFailure{"NoHandleAtTheProbe",
                                  1,
                                  4,
                                  {"Checking: IPX.COM = ERROR: 243"},
                                  "IPX NOT reconfigured!!!"},
                      LoadFailure{"ProbeClose",
                                  2,
                                  152,
                                  {"Checking: IPX.COM = ERROR: " + DriveNotReadyText},
                                  "IPX NOT reconfigured!!!"},
                      // A named file's failed close ends the search as the default's
                      // does: no fall-back to IPX.COM, whose row would follow.
                      LoadFailure{"NamedFileProbeClose",
                                  2,
                                  152,
                                  {"Checking: MYIPX.COM = ERROR: " + DriveNotReadyText},
                                  "IPX NOT reconfigured!!!",
                                  "MYIPX.COM"},
                      LoadFailure{"LoadOpen",
                                  3,
                                  4,
                                  {Checking, "Loading IPX...", "ERROR: 243"},
                                  "IPX NOT reconfigured!!!"},
                      LoadFailure{"ReadCriticalError",
                                  4,
                                  162,
                                  {Checking, "Loading IPX...", "ERROR: " + DriveNotReadyText},
                                  "IPX NOT reconfigured!"},
                      LoadFailure{"ReadLocked",
                                  4,
                                  5,
                                  {Checking, "Loading IPX...", "ERROR: File locked or hidden"},
                                  "IPX NOT reconfigured!"},
                      LoadFailure{"ReadNotOpenForReading",
                                  4,
                                  104,
                                  {Checking, "Loading IPX...", "ERROR:   2"},
                                  "IPX NOT reconfigured!"},
                      LoadFailure{"LoadClose",
                                  5,
                                  152,
                                  {Checking, "Loading IPX...", "ERROR: " + DriveNotReadyText},
                                  "IPX NOT reconfigured!!!"}),
    NamedByWhat());

TEST_F(MessagesTest, NotADriverIsRefusedWithTheCardList) {
  tools::BuiltDriver noSignature = tools::BuildDriver(tools::DriverLayout{});
  noSignature.bytes[noSignature.signatureOffset + 20] = 'X';  // the second trailing blank
  tools::DriverLayout otherCard;
  otherCard.cardVersion = "3Com EtherLink II Adapter Driver v2.0";
  const std::vector<std::vector<uint8_t>> files = {
      {}, noSignature.bytes, tools::BuildDriver(otherCard).bytes};
  for (const std::vector<uint8_t>& file : files) {
    SCOPED_TRACE(file.size());
    FreshRun();
    Install(file);
    const RunResult result = Run({"IPX.COM", "1"});
    ExpectAbort(
        result,
        Banner +
            Rows{Checking, "Loading IPX...", "VESKOR only supports certain cards: All D-Link Cards",
                 "                                    Novell NE-1000, NE-2000 & TRXNET Cards", "",
                 "This IPX isn't for one of these cards!!!", ""} +
            Usage + Rows{"", "IPX NOT reconfigured!", "", "", ""});
    EXPECT_EQ(Requests(), "OXORX");
  }
}

TEST_F(MessagesTest, SingleConfigurationIsRefusedWithOrWithoutChoiceZero) {
  tools::DriverLayout layout;
  layout.descriptions = {"IRQ 3, I/O 300h"};
  const std::vector<std::vector<std::string>> commandLines = {{"IPX.COM"}, {"IPX.COM", "0"}, {"0"}};
  for (const std::vector<std::string>& arguments : commandLines) {
    SCOPED_TRACE(arguments.size());
    FreshRun();
    Install(tools::BuildDriver(layout));
    const RunResult result = Run(arguments);
    ExpectAbort(result, Banner + Rows{Checking, "Loading IPX...", "",
                                      "IPX.COM has only one configuration, so it can't be changed!",
                                      "", "IPX NOT reconfigured!", "", ""});
    EXPECT_FALSE(AnyCreateOrWrite());
  }
}

// Failures of the save's open, write and close: the screen is cleared first. Once the
// bytes went out (a failing close), the closing line says how to see what the file holds;
// a write-protected disk, found at the write or only at the close, took none of them.
struct SaveFailure {
  const char* what;
  int request;  // the save\'s open, write or close
  uint16_t code;
  const char* error;
};

class SaveFailureTest : public MessagesTest, public ::testing::WithParamInterface<SaveFailure> {};

TEST_P(SaveFailureTest, ClearsTheScreenAndReports) {
  const SaveFailure& f = GetParam();
  Fail(f.request, f.code);
  const RunResult result = Run({"IPX.COM", "1"});
  EXPECT_EQ(result.exitCode, 0);
  const bool wentOut = f.request == run_request::SaveClose && f.code != 150;
  const char* closing =
      wentOut ? "IPX may be reconfigured!  Run VESKOR again and read \"Previous choice\"."
              : "IPX NOT reconfigured!!!";
  ExpectScreen(result.screen, Screenful(Rows{f.error, ""} + Usage + Closing(closing)), 1, 14);
  EXPECT_TRUE(AllWhiteOnBlue(result.screen));
  if (wentOut) {
    // The bytes had all been handed over before the close failed: whichever of the two
    // the disk kept, it is a whole driver.
    EXPECT_TRUE(FileBytes() == original || FileBytes() == Changed(driver.ChoiceOffset(), 1));
  } else {
    EXPECT_EQ(FileBytes(), original);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SaveFailureTest,
    ::testing::Values(
        SaveFailure{"OpenLocked", run_request::SaveOpen, 5, "ERROR: File locked or hidden"},
        SaveFailure{"OpenWriteProtected", run_request::SaveOpen, 150,
                    "ERROR: Drive not ready, or write protected"},
        SaveFailure{"OpenPathGone", run_request::SaveOpen, 3, "ERROR: Path not found"},
        SaveFailure{"OpenNoHandle", run_request::SaveOpen, 4, "ERROR: 243"},
        SaveFailure{"OpenChangedSinceLoad", run_request::SaveOpen, 107,
                    "ERROR: This IPX was changed on disk since it was loaded!!!"},
        SaveFailure{"WriteDriveNotReady", run_request::SaveWrite, 152,
                    "ERROR: Drive not ready, or write protected"},
        SaveFailure{"WriteWriteProtected", run_request::SaveWrite, 150,
                    "ERROR: Drive not ready, or write protected"},
        SaveFailure{"WriteShortWithoutCount", run_request::SaveWrite, 101, "ERROR: Disk Full"},
        SaveFailure{"WriteNotOpenForWriting", run_request::SaveWrite, 105, "ERROR:   3"},
        SaveFailure{"Close", run_request::SaveClose, 162,
                    "ERROR: Drive not ready, or write protected"},
        SaveFailure{"CloseWriteProtected", run_request::SaveClose, 150,
                    "ERROR: Drive not ready, or write protected"}),
    NamedByWhat());

// Counts that leave the stored byte alone, so the file must still be the old driver.
struct ShortWrite {
  const char* what;
  uint16_t count;
  Rows rows;  // from row 24 on, before the usage block
};

class ShortWriteTest : public MessagesTest, public ::testing::WithParamInterface<ShortWrite> {};

TEST_P(ShortWriteTest, IsToldOnRow24AsWhatItLeft) {
  const ShortWrite& c = GetParam();
  Fail(run_request::SaveWrite, 0, c.count);
  const RunResult result = Run({"IPX.COM", "1"});
  // The rows as they stood before the save, then the save's rows.
  Rows written = Screenful(Banner + Rows{Checking, "Loading IPX..."});
  written.resize(22);
  written = written + Rows{"File: IPX.COM"} + c.rows + Usage + Closing("IPX NOT reconfigured!");
  ExpectAbort(result, written);
  EXPECT_EQ(Requests(), "OXORXCW");
  EXPECT_EQ(FileBytes(), original);
}

const std::string PartNotWritten =
    "ERROR: Part of the IPX file wasn't written!  It may be corrupted!!!";

INSTANTIATE_TEST_SUITE_P(
    Table, ShortWriteTest,
    ::testing::Values(
        // Nothing reached the file: it is as it was, and no corruption is feared.
        ShortWrite{"NothingWritten",
                   0,
                   {"Saving IPX...ERROR: The IPX file wasn't written!  It is as it was.", ""}},
        // The error fills row 24; its line end gives one empty row, the usage block's another.
        ShortWrite{"PartWritten", 100, {"Saving IPX..." + PartNotWritten, "", ""}}),
    NamedByWhat());

TEST(Messages, ThePartWrittenErrorFillsRow24) {
  ASSERT_EQ(std::string("Saving IPX...").size() + PartNotWritten.size(), 80u);
}

struct RawCodeCase {
  const char* what;
  uint16_t raw;
  int16_t status;
  const char* report;  // nullptr: success, nothing to report
};

class RawCodeTest : public ::testing::TestWithParam<RawCodeCase> {};

TEST_P(RawCodeTest, HasItsClassAndEveryClassItsText) {
  const RawCodeCase& c = GetParam();
  MemoryFiles files;
  files.files["X.COM"] = {};
  MemoryFiles::Fault fault;
  fault.request = 1;
  fault.code = c.raw;
  files.faults.push_back(fault);
  files.OpenReadWrite(FileName("X.COM"));
  const IoStatus status = ClassifyIoResult(files);
  EXPECT_EQ(static_cast<int16_t>(status), c.status);
  EXPECT_EQ(files.TakeResult(), 0) << "taken and reset";
  if (c.report == nullptr) return;
  MemoryConsole io;
  ReportError(io.console, status);
  EXPECT_EQ(RowAt(Utf8Rows(io.console.Model()), 1), c.report);
  EXPECT_EQ(io.console.Model().cursor.row, 1) << "no line end";
}

INSTANTIATE_TEST_SUITE_P(
    Table, RawCodeTest,
    ::testing::Values(
        RawCodeCase{"Raw0", 0, 0, nullptr}, RawCodeCase{"Raw2", 2, 1, "ERROR: Path not found"},
        RawCodeCase{"Raw3", 3, 1, "ERROR: Path not found"},
        RawCodeCase{"Raw12", 12, 1, "ERROR: Path not found"},
        RawCodeCase{"Raw15", 15, 1, "ERROR: Path not found"},
        RawCodeCase{"Raw16", 16, 1, "ERROR: Path not found"},
        RawCodeCase{"Raw17", 17, 1, "ERROR: Path not found"},
        RawCodeCase{"Raw4", 4, 243, "ERROR: 243"},
        RawCodeCase{"Raw5", 5, 241, "ERROR: File locked or hidden"},
        RawCodeCase{"Raw100", 100, 153, "ERROR: 153"},
        RawCodeCase{"Raw101", 101, 240, "ERROR: Disk Full"},
        RawCodeCase{"Raw102", 102, 4, "ERROR:   4"}, RawCodeCase{"Raw103", 103, 4, "ERROR:   4"},
        RawCodeCase{"Raw104", 104, 2, "ERROR:   2"}, RawCodeCase{"Raw105", 105, 3, "ERROR:   3"},
        RawCodeCase{"Raw106", 106, 16, "ERROR:  16"},
        RawCodeCase{"Raw1", 1, 255, "ERROR: Drive not ready, or write protected"},
        RawCodeCase{"Raw6", 6, 255, "ERROR: Drive not ready, or write protected"},
        RawCodeCase{"Raw32", 32, 255, "ERROR: Drive not ready, or write protected"},
        RawCodeCase{"Raw99", 99, 255, "ERROR: Drive not ready, or write protected"},
        RawCodeCase{"Raw107", 107, 255, "ERROR: Drive not ready, or write protected"},
        RawCodeCase{"Raw150", 150, 255, "ERROR: Drive not ready, or write protected"},
        RawCodeCase{"Raw152", 152, 255, "ERROR: Drive not ready, or write protected"},
        RawCodeCase{"Raw162", 162, 255, "ERROR: Drive not ready, or write protected"},
        RawCodeCase{"Raw65535", 65535, 255, "ERROR: Drive not ready, or write protected"}),
    NamedByWhat());

}  // namespace
}  // namespace veskor::testing

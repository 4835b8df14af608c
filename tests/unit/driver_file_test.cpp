// The probe, the load and the save as requests to the file services: which requests, in
// which order, on which name, and what each leaves open.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "driver/driver_file.hpp"
#include "support/table_test.hpp"
#include "unit_support.hpp"

namespace veskor::testing {
namespace {

// Runs ProbeFile, LoadImage and SaveImage against in-memory file services and checks the log of
// requests they make. Requests() shows that log as letters: a probe is OX, a load ORX and a save
// CWX, where O and C are the opens, R the read, W the write and X the close. Fail makes the
// request with a given number go wrong, and the tests then check where the operation stopped, its
// status and the bytes in the file. SaveImage relies on an earlier LoadImage, since it writes only
// over a file that still matches what was loaded.
class DriverFileTest : public RunFixture {
 protected:
  void SetUp() override { Install(tools::BuildDriver(tools::SampleLayout())); }
  // Goes through run at each call, so a test that starts a fresh run midway reaches the files of
  // that run.
  MemoryFiles& files() { return run->files; }
  Console& console() { return run->io.console; }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    // One name per request in log order, repeats included, so a single request on a wrong name
    // shows up.
    for (const MemoryFiles::Entry& e : run->files.log) names.push_back(e.name);
    return names;
  }
  FileName name{"IPX.COM"};
};

TEST_F(DriverFileTest, ProbeOpensAndClosesAndWritesNothing) {
  const IoResult probe = ProbeFile(files(), name);
  EXPECT_FALSE(probe.Failed());
  // Checked beside Failed() because the two can differ: a short write fails while its status stays
  // Success.
  EXPECT_EQ(probe.status, IoStatus::Success);
  EXPECT_EQ(Requests(), "OX");
  EXPECT_EQ(files().OpenHandles(), 0);
  EXPECT_EQ(Utf8Rows(console().Model()), Screenful({}));
  EXPECT_EQ(FileBytes(), original);
}

// An error code injected at the open and the number of the status it must be turned into. Codes 2,
// 3, 12 and 15 share status 1, 5 gives 241, 4 gives 243, and the others in the table give 255.
struct ProbeFailure {
  const char* what;
  uint16_t code;
  int16_t status;
};

class ProbeFailureTest : public DriverFileTest,
                         public ::testing::WithParamInterface<ProbeFailure> {};

TEST_P(ProbeFailureTest, LeavesNothingOpenAndReturnsTheClass) {
  const ProbeFailure& c = GetParam();
  Fail(run_request::ProbeOpen, c.code);
  const IoResult probe = ProbeFile(files(), name);
  EXPECT_EQ(probe.failedAt, FileStep::Open);
  EXPECT_EQ(static_cast<int16_t>(probe.status), c.status);
  // The failed open gave no handle, so no close may follow it.
  EXPECT_EQ(Requests(), "O");
  EXPECT_EQ(files().OpenHandles(), 0);
  EXPECT_EQ(files().TakeResult(), 0) << "the code was taken by the classification";
}

INSTANTIATE_TEST_SUITE_P(Table, ProbeFailureTest,
                         ::testing::Values(ProbeFailure{"FileNotFound", 2, 1},
                                           ProbeFailure{"PathNotFound", 3, 1},
                                           ProbeFailure{"InvalidAccessCode", 12, 1},
                                           ProbeFailure{"InvalidDrive", 15, 1},
                                           ProbeFailure{"AccessDenied", 5, 241},
                                           ProbeFailure{"TooManyOpenFiles", 4, 243},
                                           ProbeFailure{"SharingViolation", 32, 255},
                                           ProbeFailure{"WriteProtected", 150, 255},
                                           ProbeFailure{"DriveNotReady", 152, 255}),
                         NamedByWhat());

struct CloseFailure {
  const char* what;
  // Load requests O, R, X, so its close is 3. The save case loads first, which makes its requests
  // O, R, X, C, W, X and its close 6.
  int closeRequest;  // the number of the operation's close among its requests
  // A plain function pointer is enough because the lambdas in the table capture nothing. The probe
  // takes an image only to share the signature.
  IoResult (*operation)(MemoryFiles&, const FileName&, DriverImage&);
};

class CloseFailureTest : public DriverFileTest,
                         public ::testing::WithParamInterface<CloseFailure> {};

TEST_P(CloseFailureTest, IsTheResultOfTheOperation) {
  const CloseFailure& c = GetParam();
  Fail(c.closeRequest, 5);
  const IoResult result = c.operation(files(), name, run->objects.image);
  EXPECT_EQ(result.failedAt, FileStep::Close);
  EXPECT_EQ(result.status, IoStatus::FileLocked);
  EXPECT_EQ(result.wrote, c.closeRequest == 6) << "only the save's close comes after bytes";
  EXPECT_EQ(files().TakeResult(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CloseFailureTest,
    ::testing::Values(CloseFailure{"Probe", 2,
                                   [](MemoryFiles& f, const FileName& n, DriverImage&) {
                                     return ProbeFile(f, n);
                                   }},
                      CloseFailure{"Load", 3,
                                   [](MemoryFiles& f, const FileName& n, DriverImage& i) {
                                     return LoadImage(f, n, i);
                                   }},
                      CloseFailure{"Save", 6,
                                   [](MemoryFiles& f, const FileName& n, DriverImage& i) {
                                     // Fills the image that the save compares with the file. The
                                     // result can be dropped because the failure is set for
                                     // request 6, after these three.
                                     LoadImage(f, n, i);
                                     return SaveImage(f, n, i);
                                   }}),
    NamedByWhat());

TEST_F(DriverFileTest, LoadOpensReadsAndCloses) {
  // The sample driver, an empty file and one of 61439 bytes. An empty file is no failure: it loads
  // with size 0.
  for (size_t size : {original.size(), size_t{0}, size_t{61439}}) {
    SCOPED_TRACE(size);
    // Gives each size its own request log; otherwise the second pass would show ORXORX.
    FreshRun();
    std::vector<uint8_t> bytes = original;
    bytes.resize(size, 0x90);
    Install(bytes);
    ASSERT_FALSE(LoadImage(files(), name, run->objects.image).Failed());
    EXPECT_EQ(Requests(), "ORX");
    EXPECT_EQ(files().OpenHandles(), 0);
    EXPECT_EQ(run->objects.image.size, size);
    for (size_t i = 0; i < size; ++i) {
      // Image positions start at 1, vector indexes at 0.
      ASSERT_EQ(run->objects.image.At(static_cast<int32_t>(i + 1)), bytes[i]) << i;
    }
    EXPECT_EQ(Utf8Rows(console().Model()), Screenful({})) << "the load writes nothing";
  }
}

TEST_F(DriverFileTest, AFailedReadEmptiesTheImageAndStopsThere) {
  DriverImage& image = run->objects.image;
  // Request 2 is the read, which fails with code 31 after 100 bytes. Part of a file must not pass
  // for a loaded driver, so the size has to end at 0.
  Fail(2, 31, uint16_t{100});
  const IoResult loaded = LoadImage(files(), name, image);
  EXPECT_EQ(loaded.failedAt, FileStep::Read);
  EXPECT_EQ(loaded.status, IoStatus::DriveNotReady);
  EXPECT_EQ(image.size, 0);
  EXPECT_EQ(Requests(), "OR");
}

TEST_F(DriverFileTest, SaveOpensWritesTheLoadedBytesAndCloses) {
  DriverImage& image = run->objects.image;
  ASSERT_FALSE(LoadImage(files(), name, image).Failed());
  image.Put(driver.ChoicePos(), 3);
  // Drops the load's ORX, so that the requests and names checked below are those of the save
  // alone.
  files().log.clear();
  ASSERT_FALSE(SaveImage(files(), name, image).Failed());
  EXPECT_EQ(Requests(), "CWX");
  EXPECT_EQ(Names(), (std::vector<std::string>{"IPX.COM", "IPX.COM", "IPX.COM"}));
  EXPECT_EQ(files().OpenHandles(), 0);
  // The byte put at ChoicePos in the image has to arrive at ChoiceOffset in the file and be the
  // only difference from the original.
  EXPECT_EQ(FileBytes(), Changed(driver.ChoiceOffset(), 3));
  EXPECT_EQ(image.size, original.size());
}

struct ChangedFileCase {
  const char* what;
  // Gets the whole map of files by name, so that a case can remove the entry as well as alter its
  // bytes.
  std::function<void(std::map<std::string, std::vector<uint8_t>>&)> change;
};

class ChangedFileTest : public DriverFileTest,
                        public ::testing::WithParamInterface<ChangedFileCase> {};

TEST_P(ChangedFileTest, SaveWritesNothingOverAFileThatChangedSinceTheLoad) {
  const ChangedFileCase& c = GetParam();
  DriverImage& image = run->objects.image;
  ASSERT_FALSE(LoadImage(files(), name, image).Failed());
  c.change(files().files);
  // Copied after the change, so the comparison also covers the deleted file: a save that created
  // it anew would add an entry.
  const auto before = files().files;
  files().log.clear();
  const IoResult saved = SaveImage(files(), name, image);
  EXPECT_EQ(saved.failedAt, FileStep::Changed);
  EXPECT_FALSE(saved.wrote);
  EXPECT_EQ(Requests(), "C") << "nothing written, nothing left open";
  EXPECT_EQ(files().OpenHandles(), 0);
  EXPECT_EQ(files().files, before) << "the changed file is left as it is, a gone one gone";
  EXPECT_EQ(files().TakeResult(), 0);
}

// The first case flips the bits of one byte and keeps the size, so comparing sizes alone would
// miss it. The next two differ by one byte in length, and the last leaves nothing to compare with.
INSTANTIATE_TEST_SUITE_P(
    Table, ChangedFileTest,
    ::testing::Values(ChangedFileCase{"Rewritten", [](auto& f) { f["IPX.COM"][0] ^= 0xFF; }},
                      ChangedFileCase{"Grown", [](auto& f) { f["IPX.COM"].push_back(0); }},
                      ChangedFileCase{"Shrunk", [](auto& f) { f["IPX.COM"].pop_back(); }},
                      ChangedFileCase{"Deleted", [](auto& f) { f.erase("IPX.COM"); }}),
    NamedByWhat());

// Counted from the save's open, its write is request 2 and its close 3; 162, a general
// failure at the close, is one that may come after the bytes reached the disk.
struct ProtectedCase {
  const char* what;
  int request;
  uint16_t code;
  // False for code 150 even at the close: the write before it reported no error, yet a
  // write-protected disk cannot have taken the bytes.
  bool wrote;
};

class ProtectedDiskTest : public DriverFileTest,
                          public ::testing::WithParamInterface<ProtectedCase> {};

TEST_P(ProtectedDiskTest, AWriteProtectedDiskTookNothingWhereverItIsFound) {
  const ProtectedCase& c = GetParam();
  DriverImage& image = run->objects.image;
  ASSERT_FALSE(LoadImage(files(), name, image).Failed());
  image.Put(driver.ChoicePos(), 3);
  // With the load's requests gone from the log, the save's open is request 1 again, as the numbers
  // in the table assume.
  files().log.clear();
  Fail(c.request, c.code);
  const IoResult saved = SaveImage(files(), name, image);
  EXPECT_EQ(saved.failedAt, c.request == 2 ? FileStep::Write : FileStep::Close);
  EXPECT_EQ(saved.status, IoStatus::DriveNotReady);
  EXPECT_EQ(saved.wrote, c.wrote);
  // After code 162 the contents are left unchecked, because the flag then says only that bytes may
  // have arrived.
  if (!c.wrote) {
    EXPECT_EQ(FileBytes(), original);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ProtectedDiskTest,
                         ::testing::Values(ProtectedCase{"AtTheWrite", 2, 150, false},
                                           ProtectedCase{"AtTheClose", 3, 150, false},
                                           ProtectedCase{"GeneralFailureAtTheClose", 3, 162, true}),
                         NamedByWhat());

TEST_F(DriverFileTest, AShortWriteFailsWithoutAClassAndIsNotClosed) {
  DriverImage& image = run->objects.image;
  ASSERT_FALSE(LoadImage(files(), name, image).Failed());
  files().log.clear();
  // Code 0 with 10 bytes taken: no error is reported, just a count below the image size. A caller
  // must therefore go by failedAt, as the status alone looks like a success.
  Fail(2, 0, uint16_t{10});
  const IoResult saved = SaveImage(files(), name, image);
  EXPECT_EQ(saved.failedAt, FileStep::Write);
  EXPECT_EQ(saved.status, IoStatus::Success);
  EXPECT_EQ(Requests(), "CW");
}

TEST_F(DriverFileTest, AWholeRunUsesTheSettledNameForEveryRequest) {
  // Takes the file away from its bare name, so a request that lost the path would not find it.
  run->files.files.clear();
  Install(original, "A:\\NET\\IPX.COM");
  const RunResult result = Run({"A:\\NET\\", "2"});
  EXPECT_EQ(result.exitCode, 0);
  // OX is the probe, ORX the load and CWX the save.
  EXPECT_EQ(Requests(), "OXORXCWX");
  for (const std::string& n : Names()) EXPECT_EQ(n, "A:\\NET\\IPX.COM");
  EXPECT_EQ(run->files.OpenHandles(), 0);
  EXPECT_EQ(FileBytes("A:\\NET\\IPX.COM"), Changed(driver.ChoiceOffset(), 2));
  // Index 22 is row 23 of the screen.
  EXPECT_EQ(Utf8Rows(result.screen)[22], "File: A:\\NET\\IPX.COM");
}

TEST_F(DriverFileTest, EveryAbortOnTheWayEndsAtItsRequest) {
  // A fault on each request of a run stops the requests right there: nothing is created
  // or written after a load failure, and nothing is read or written after a save failure.
  const char* const expected[] = {"O",     "OX",     "OXO",     "OXOR",
                                  "OXORX", "OXORXC", "OXORXCW", "OXORXCWX"};
  for (int request = 1; request <= 8; ++request) {
    SCOPED_TRACE(request);
    Restart();
    Fail(request, 31);  // a general failure
    const RunResult result = Run({"3"});
    // An aborted run also ends with exit code 0, so the code does not tell a failure from a
    // success.
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(result.screen.cursorVisible);
    // The failing request is logged too: with a fault on request 4, the load's read, the log is
    // OXOR and no close follows.
    EXPECT_EQ(Requests(), expected[request - 1]);
    // Request 8 is the close after the save's write, when the new bytes may already be in the
    // file. A fault on requests 1 to 7 has to leave the original.
    if (request < 8) {
      EXPECT_EQ(FileBytes(), original);
    }
  }
}

}  // namespace
}  // namespace veskor::testing

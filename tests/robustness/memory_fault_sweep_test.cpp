// The save's fault sweep through the in-memory file layer, in the manner of SQLite's I/O
// error tests: request 1, 2, ... of a whole run fails in turn, once and from there on,
// with every error class and with short transfers, until a run gets through untouched.
#include <gtest/gtest.h>

#include <memory>

#include "driver_builder.hpp"
#include "fault_sweep.hpp"

namespace veskor::robustness {
namespace {

using testing::MemoryFiles;
using testing::MemoryRun;
using testing::RunResult;
using testing::TrimmedRows;

struct Driver {
  std::vector<uint8_t> before;
  std::vector<uint8_t> after;  // with configuration 2 stored
  size_t signatureOffset;
};

Driver SampleDriver() {
  const tools::BuiltDriver built = tools::BuildDriver(tools::SampleLayout());
  return Driver{built.bytes, built.SavedWith(2), built.signatureOffset};
}

struct Ran {
  RunResult result;
  std::vector<uint8_t> file;
  std::vector<MemoryFiles::Entry> log;
};

Ran RunWith(const std::vector<uint8_t>& driver, std::vector<MemoryFiles::Fault> faults) {
  auto run = std::make_unique<MemoryRun>();
  run->files.files["IPX.COM"] = driver;
  run->files.faults = std::move(faults);
  Ran ran;
  ran.result = run->Run({"2"});
  ran.file = run->files.files["IPX.COM"];
  ran.log = run->files.log;
  return ran;
}

TEST(MemoryFaultSweep, AWholeRunMakesTheRequestsTheSweepCounts) {
  const Driver driver = SampleDriver();
  const Ran ran = RunWith(driver.before, {});
  ASSERT_EQ(ran.log.size(), RunRequests.size());
  for (size_t i = 0; i < RunRequests.size(); ++i) {
    EXPECT_EQ(ran.log[i].request, RunRequests[i]) << "request " << i + 1;
  }
  EXPECT_EQ(ran.result.exitCode, 0);
  EXPECT_EQ(TrimmedRows(ran.result.screen), SavedScreen());
  EXPECT_EQ(ran.file, driver.after);
}

TEST(MemoryFaultSweep, EveryFailingRequestLeavesItsScreenAndAWholeDriver) {
  const Driver driver = SampleDriver();
  const auto size = static_cast<uint16_t>(driver.before.size());
  for (int n = 1;; ++n) {
    bool reached = false;
    for (const Variant& v : VariantsAt(n, size, driver.signatureOffset, true)) {
      SCOPED_TRACE(v.label);
      const Ran ran = RunWith(driver.before, {v.fault});
      reached = reached || static_cast<int>(ran.log.size()) >= n;
      const Outcome want = Expected(v.fault, size, driver.signatureOffset);
      EXPECT_EQ(ran.result.exitCode, 0);
      EXPECT_FALSE(ran.result.outOfKeys);
      EXPECT_EQ(TrimmedRows(ran.result.screen), want.screen);
      EXPECT_EQ(Judge(ran.file, driver.before, driver.after, want), "");
    }
    // Once the run no longer reaches request n, every later one is out of reach too:
    // that run went through as if nothing failed, which the checks above have seen.
    if (!reached) break;
    ASSERT_LT(n, 50) << "the run keeps making requests";
  }
}

}  // namespace
}  // namespace veskor::robustness

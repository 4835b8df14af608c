// The same fault sweep through the real POSIX file layer over a real file: the safe save
// (in place, cut to length and flushed at the close) must leave the old or the new driver
// on disk whichever request fails. Short reads are left out: a real read comes back short
// only at the end of the file, and then the driver really is that short.
#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/stat.h>

#include <filesystem>
#include <memory>

#include "driver_builder.hpp"
#include "fault_sweep.hpp"
#include "support/faulty_posix_files.hpp"

namespace veskor::robustness {
namespace {

using testing::FaultyPosixFiles;
using testing::MemoryRun;
using testing::TrimmedRows;

class PosixFaultSweep : public ::testing::Test {
 protected:
  void SetUp() override {
    const tools::BuiltDriver built = tools::BuildDriver(tools::SampleLayout());
    before_ = built.bytes;
    after_ = built.SavedWith(2);
    signatureOffset_ = built.signatureOffset;
  }

  struct Ran {
    int exitCode = -1;
    Rows screen;
    int requests = 0;
  };
  // "veskor 2" on IPX.COM in the scratch folder, with the driver as it was.
  Ran RunWith(std::vector<FaultyPosixFiles::Fault> faults,
              std::function<void(int, FaultyPosixFiles::Request)> hook = {}) {
    WriteBytes(driver(), before_);
    auto run = std::make_unique<MemoryRun>();
    FaultyPosixFiles files;
    files.faults = std::move(faults);
    files.beforeRequest = std::move(hook);
    Ran ran;
    ran.exitCode = run->RunOn(files, {"2"}).exitCode;
    ran.screen = TrimmedRows(run->io.console.Model());
    ran.requests = files.requests;
    return ran;
  }
  std::string driver() const { return folder_ / "IPX.COM"; }

  ScratchFolder folder_;
  WorkingFolder inFolder_{folder_.path()};
  std::vector<uint8_t> before_;
  std::vector<uint8_t> after_;
  size_t signatureOffset_ = 0;
};

TEST_F(PosixFaultSweep, EveryFailingRequestLeavesItsScreenAndAWholeDriverOnDisk) {
  const auto size = static_cast<uint16_t>(before_.size());
  for (int n = 1;; ++n) {
    bool reached = false;
    for (const Variant& v : VariantsAt(n, size, signatureOffset_, false)) {
      SCOPED_TRACE(v.label);
      const Ran ran = RunWith({v.fault});
      reached = reached || ran.requests >= n;
      const Outcome want = Expected(v.fault, size, signatureOffset_);
      EXPECT_EQ(ran.exitCode, 0);
      EXPECT_EQ(ran.screen, want.screen);
      EXPECT_EQ(Judge(ReadBytes(driver()), before_, after_, want), "");
    }
    if (!reached) break;
    ASSERT_LT(n, 50) << "the run keeps making requests";
  }
}

TEST_F(PosixFaultSweep, ADriverReplacedByAFolderBeforeTheSaveIsLeftAlone) {
  const Ran ran = RunWith({}, [this](int, FaultyPosixFiles::Request request) {
    if (request != FaultyPosixFiles::Request::OpenForSave) return;
    ASSERT_EQ(unlink(driver().c_str()), 0);
    ASSERT_EQ(mkdir(driver().c_str(), 0755), 0);
  });
  EXPECT_EQ(ran.exitCode, 0);
  EXPECT_EQ(ran.screen,
            Screenful(Concat(
                {{"ERROR: File locked or hidden", ""}, Usage, {"", "IPX NOT reconfigured!!!"}})));
  EXPECT_TRUE(std::filesystem::is_directory(driver()));
}

}  // namespace
}  // namespace veskor::robustness

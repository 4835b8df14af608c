// Real file systems that are full or read-only: a small tmpfs mounted in a mount namespace
// of the test's own (skipped, saying why, where the system allows none).
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "driver_builder.hpp"
#include "fault_sweep.hpp"
#include "robustness_support.hpp"
#include "support/faulty_posix_files.hpp"

namespace veskor::robustness {
namespace {

using testing::FaultyPosixFiles;

// Returns "" on success or the reason for the failure, the form that InMountNamespace hands back
// to the test. Call it inside that namespace, or the mount would show outside the test. The limit
// of 256k has room for the sample driver and still lets FillUp finish after a few writes.
std::string MountSmallDisk(const std::string& at) {
  if (mount("veskor-test", at.c_str(), "tmpfs", 0, "size=256k,mode=0755") != 0) {
    return std::string("mounting a tmpfs: ") + strerror(errno);
  }
  return "";
}

// Fills the file system of folder until not one more byte fits.
std::string FillUp(const std::string& folder, const std::string& name) {
  const int fd =
      open((folder + "/" + name).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return std::string("filler: ") + strerror(errno);
  static const char block[4096] = {};
  // A block that does not fit whole ends its loop, and the smaller sizes then use up what is left.
  // A short count also ends a loop but sets no errno; a single byte cannot be partly written, so
  // the last loop ends on the error that counts.
  for (size_t chunk : {sizeof block, size_t{512}, size_t{1}}) {
    while (write(fd, block, chunk) == static_cast<ssize_t>(chunk)) {
    }
  }
  // Taken before close, which may overwrite errno.
  const int saved = errno;
  close(fd);
  // Just ENOSPC proves the disk full; another error, such as EIO, would leave space free and make
  // the test meaningless.
  return saved == ENOSPC ? "" : std::string("filling up ended with ") + strerror(saved);
}

// The two contents a run may be held to: the driver as built, and the same driver with choice 2
// stored, which is why the runs here pass "2".
struct Driver {
  std::vector<uint8_t> before;
  std::vector<uint8_t> after;
};

Driver Sample() {
  const tools::BuiltDriver built = tools::BuildDriver(tools::SampleLayout());
  return Driver{built.bytes, built.SavedWith(2)};
}

// "veskor 2" on the sample driver on a small disk that prepare then makes full or
// read-only: "" when the run shows want and leaves the bytes left on disk, else what went
// wrong (otherwise, for the bytes).
std::string RunOnSmallDisk(const ScratchFolder& folder, const Driver& driver,
                           const std::function<std::string()>& prepare, const std::string& want,
                           const std::vector<uint8_t>& left, const char* otherwise, int status) {
  // The order matters. A mount hides what the folder held, so the driver is written after it;
  // prepare comes last, because a full or read-only disk would no longer take the driver.
  if (std::string e = MountSmallDisk(folder.path()); !e.empty()) return e;
  WriteBytes(folder / "IPX.COM", driver.before);
  if (std::string e = prepare(); !e.empty()) return e;
  const BinaryRun run = RunVeskor(folder.path(), {"2"});
  if (run.timedOut) return "the run hung";
  // The checks stop at the first difference, so a wrong exit code is reported without the screen
  // that came with it.
  if (run.exitCode != status) return "exit code " + std::to_string(run.exitCode);
  if (run.screen != want) return "screen:\n" + run.screen;
  if (ReadBytes(folder / "IPX.COM") != left) return otherwise;
  return "";
}

// A macro and not a function, because GTEST_SKIP returns from the function it stands in and has to
// leave the test itself. The skip is tested first, since a body that had no namespace has no
// result to judge. The do-while makes the whole a single statement.
#define SKIP_OR_EXPECT(result, skipped)                                               \
  do {                                                                                \
    if (!(skipped).empty()) GTEST_SKIP() << "no mount namespace here: " << (skipped); \
    EXPECT_EQ((result), "");                                                          \
  } while (false)

TEST(FullDisk, ADriverOnAFullDiskIsStillSavedInPlace) {
  ScratchFolder folder;
  const Driver driver = Sample();
  std::string skipped;
  const std::string result = InMountNamespace(
      [&] {
        const std::string want = AsWritten(Concat({Banner,
                                                   {"Checking: IPX.COM = Found", "Loading IPX..."},
                                                   Rows(17, ""),
                                                   {"File: IPX.COM", "Saving IPX...Saved!"}}));
        // The filler goes in beside the driver, which already holds its space. Overwriting it in
        // place needs no more, so the run must end with code 0 and the new bytes.
        return RunOnSmallDisk(
            folder, driver, [&] { return FillUp(folder.path(), "FILLER"); }, want, driver.after,
            "the driver is not the new one", 0);
      },
      skipped);
  SKIP_OR_EXPECT(result, skipped);
}

TEST(FullDisk, ADriverOnAReadOnlyDiskIsReportedAndLeftAlone) {
  ScratchFolder folder;
  const Driver driver = Sample();
  std::string skipped;
  const std::string result = InMountNamespace(
      [&] {
        // The error stands in the checking row and no "Loading IPX..." follows: the run is
        // expected to end at the probe, before it reads the driver.
        const std::string want =
            AsWritten(Concat({Banner,
                              {"Checking: IPX.COM = ERROR: Drive not ready, or write protected"},
                              Usage,
                              {"", "IPX NOT reconfigured!!!"}}));
        // The return type is spelled out because the two returns differ, a literal and a
        // std::string, and a lambda cannot deduce one type from both.
        const auto remountReadOnly = [&]() -> std::string {
          // MS_REMOUNT changes the flags of the mount already at this path, so the driver written
          // to it stays; source and type are ignored for a remount and may be null.
          if (mount(nullptr, folder.path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0)
            return "";
          return std::string("remounting read-only: ") + strerror(errno);
        };
        return RunOnSmallDisk(folder, driver, remountReadOnly, want, driver.before,
                              "the driver changed", 1);
      },
      skipped);
  SKIP_OR_EXPECT(result, skipped);
}

// The driver vanishes between the load and the save, and the disk is full by then: the
// save must not make a new file (which could not hold the driver anyway), and it says so.
TEST(FullDisk, ADriverRemovedBeforeTheSaveOnAFullDiskIsNotMadeAnew) {
  ScratchFolder folder;
  const Driver driver = Sample();
  std::string skipped;
  const std::string result = InMountNamespace(
      [&]() -> std::string {
        if (std::string e = MountSmallDisk(folder.path()); !e.empty()) return e;
        WriteBytes(folder / "IPX.COM", driver.before);
        // Must follow the mount: a process that entered the folder earlier would still stand in
        // the covered one. The child process keeps the change of folder away from other tests.
        if (chdir(folder.path().c_str()) != 0) return "chdir failed";
        std::string hookFailure;
        FaultyPosixFiles files;
        // The run happens in this process, not through RunVeskor, so that the hook can step in
        // between load and save.
        files.beforeRequest = [&](int, FaultyPosixFiles::Request request) {
          if (request != FaultyPosixFiles::Request::OpenForSave) return;
          // Unlinking first gives the driver's space back, and the filler then takes that too. The
          // other way round, the freed space could hold a new file.
          if (unlink("IPX.COM") != 0) hookFailure = "unlink failed";
          hookFailure += FillUp(folder.path(), "FILLER");
        };
        auto run = std::make_unique<testing::MemoryRun>();
        // The in-process run is expected to give 0 even though nothing is saved; the real program
        // gives 1 in the read-only test above.
        const int code = run->RunOn(files, {"2"}).exitCode;
        // Comes before the other checks, which say nothing about this case unless the driver was
        // removed and the disk filled.
        if (!hookFailure.empty()) return hookFailure;
        if (code != 0) return "exit code " + std::to_string(code);
        const Rows screen = testing::TrimmedRows(run->io.console.Model());
        const Rows want =
            Screenful(Concat({{"ERROR: This IPX was changed on disk since it was loaded!!!", ""},
                              Usage,
                              {"", "IPX NOT reconfigured!!!"}}));
        if (screen != want) return "screen:\n" + AsWritten(screen);
        std::error_code ignored;
        if (std::filesystem::exists(folder / "IPX.COM", ignored)) return "the driver was made anew";
        return "";
      },
      skipped);
  SKIP_OR_EXPECT(result, skipped);
}

}  // namespace
}  // namespace veskor::robustness

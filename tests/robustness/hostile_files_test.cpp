// The real program on files that are no driver, or that it may not touch: each must give
// a clear message on the screen, end without hanging, and change nothing on disk.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "driver_builder.hpp"
#include "fault_sweep.hpp"
#include "robustness_support.hpp"
#include "support/table_test.hpp"

namespace veskor::robustness {
namespace {

namespace fs = std::filesystem;

// The screen of a run that ends at the probe: the checking rows are followed directly by the
// usage, with no loading row.
Rows ProbeFailed(const std::vector<std::string>& checkingRows) {
  Rows rows = Banner;
  rows.insert(rows.end(), checkingRows.begin(), checkingRows.end());
  return Concat({rows, Usage, {"", "IPX NOT reconfigured!!!"}});
}

// The common start of runs that got past the probe; after holds whatever follows the loading row.
Rows Loaded(const std::string& name, Rows after) {
  return Concat({Banner, {"Checking: " + name + " = Found", "Loading IPX..."}, after});
}

// The last row has one exclamation mark where ProbeFailed has three. Screens are compared exactly,
// so the two endings cannot be shared.
Rows TooLarge() {
  return Loaded("IPX.COM", Concat({{"ERROR: This IPX is too large for VESKOR 1.2!!!", ""},
                                   Usage,
                                   {"", "IPX NOT reconfigured!"}}));
}

// The name appears twice, in the form given on the command line, so a driver in a subfolder shows
// as "HIDDEN/IPX.COM" in both rows.
Rows Saved(const std::string& name) {
  return Loaded(name, Concat({Rows(17, ""), {"File: " + name, "Saving IPX...Saved!"}}));
}

// What a folder holds, one level deep: kind, permissions, size and bytes of each entry.
std::map<std::string, std::string> Snapshot(const std::string& folder) {
  std::map<std::string, std::string> entries;
  std::error_code ignored;
  // The walk goes down into subfolders as well, so LOCKED and HIDDEN are entered where permissions
  // allow and passed over where they do not. Links to folders are not followed.
  for (fs::recursive_directory_iterator
           it(folder, fs::directory_options::skip_permission_denied, ignored),
       end;
       it != end; it.increment(ignored)) {
    // lstat describes a link itself; stat would follow it to a device, or fail on the loop and the
    // dangling link.
    struct stat info;
    if (lstat(it->path().c_str(), &info) != 0) continue;
    // st_mode holds the kind and the permissions together. An empty regular file of mode 0644 is
    // octal 100644, or 33188, and its entry becomes "33188/0/".
    std::string what = std::to_string(info.st_mode) + "/" + std::to_string(info.st_size);
    // Contents are read from regular files alone, since opening a fifo to read would block until a
    // writer came.
    if (S_ISREG(info.st_mode)) {
      const std::vector<uint8_t> bytes = ReadBytes(it->path());
      what += "/" + std::string(bytes.begin(), bytes.end());
    }
    if (S_ISLNK(info.st_mode)) what += "->" + fs::read_symlink(it->path(), ignored).string();
    // Keyed by path in a sorted map, so two snapshots compare equal whatever order the folder was
    // listed in.
    entries[it->path().string()] = what;
  }
  return entries;
}

// choiceOffset, when given, receives the position of the byte that a save changes, from which a
// test can work out the saved file. Cases to which the size does not matter pass 0.
std::vector<uint8_t> DriverOfSize(size_t size, size_t* choiceOffset = nullptr) {
  tools::DriverLayout layout = tools::SampleLayout();
  layout.padTo = size;
  const tools::BuiltDriver built = tools::BuildDriver(layout);
  if (choiceOffset != nullptr) *choiceOffset = built.ChoiceOffset();
  return built.bytes;
}

// One row of the table: make fills an empty folder, then the program runs there with arguments and
// must show screen. unprivileged is set where the case rests on permission bits, which root would
// bypass.
struct HostileCase {
  const char* what;
  std::function<void(const ScratchFolder&)> make;
  std::vector<std::string> arguments;
  Rows screen;
  bool unprivileged = false;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// HostileCase. Without it a failure would print the raw bytes of the struct.
void PrintTo(const HostileCase& c, std::ostream* out) {
  *out << c.what;
}

class HostileFiles : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileFiles, GiveAClearMessageWithoutHangingAndChangeNothing) {
  const HostileCase& c = GetParam();
  ScratchFolder folder;
  c.make(folder);
  // Taken after make, so that it holds the prepared entries, and before the run.
  const auto before = Snapshot(folder.path());
  const BinaryRun run = RunVeskor(folder.path(), c.arguments, c.unprivileged);
  // Fatal, because the exit code and screen of a run that was cut off would add misleading
  // failures.
  ASSERT_FALSE(run.timedOut) << "the run hung";
  EXPECT_EQ(run.exitCode, 1) << "not reconfigured";
  EXPECT_EQ(run.output, "") << "nothing goes to standard output";
  EXPECT_EQ(run.screen, AsWritten(c.screen));
  // Comparing whole maps also catches an added or removed entry, such as a temporary file left
  // behind, not just changed bytes.
  EXPECT_EQ(Snapshot(folder.path()), before);
}

// Expected for things that exist but cannot be used as a driver file: a folder, a fifo, a device,
// or a file without write permission.
const Rows Locked = ProbeFailed({"Checking: IPX.COM = ERROR: File locked or hidden"});
// Expected where the name is there but following it leads to no file.
const Rows NotFound = ProbeFailed({"Checking: IPX.COM = ERROR: Path not found"});

// symlink stores the target as plain text without looking it up, so it may name something absent.
// Returns void because ASSERT_EQ needs that.
void Link(const ScratchFolder& folder, const std::string& target, const std::string& name) {
  ASSERT_EQ(symlink(target.c_str(), (folder / name).c_str()), 0);
}

// The sizes sit around the limit: 61440 is one byte over the largest driver accepted, and 200000
// does not fit in 16 bits. Cut to 16 bits it would be 3392 and pass for a small driver, so the
// case shows that the full size is judged.
INSTANTIATE_TEST_SUITE_P(
    Robustness, HostileFiles,
    ::testing::Values(
        HostileCase{
            "folder",
            [](const ScratchFolder& f) { ASSERT_EQ(mkdir((f / "IPX.COM").c_str(), 0755), 0); },
            {"2"},
            Locked},
        HostileCase{
            "fifo",
            [](const ScratchFolder& f) { ASSERT_EQ(mkfifo((f / "IPX.COM").c_str(), 0666), 0); },
            {"2"},
            Locked},
        HostileCase{"dev_zero",
                    [](const ScratchFolder& f) { Link(f, "/dev/zero", "IPX.COM"); },
                    {"2"},
                    Locked},
        HostileCase{"dev_null",
                    [](const ScratchFolder& f) { Link(f, "/dev/null", "IPX.COM"); },
                    {"2"},
                    Locked},
        HostileCase{"symlink_loop",
                    [](const ScratchFolder& f) {
                      // The first link dangles until the second closes the circle; resolving
                      // either name then fails with ELOOP.
                      Link(f, "LOOP.COM", "IPX.COM");
                      Link(f, "IPX.COM", "LOOP.COM");
                    },
                    {"2"},
                    NotFound},
        HostileCase{"dangling_symlink",
                    [](const ScratchFolder& f) { Link(f, "GONE.COM", "IPX.COM"); },
                    {"2"},
                    NotFound},
        HostileCase{"empty_file",
                    [](const ScratchFolder& f) { WriteBytes(f / "IPX.COM", {}); },
                    {"2"},
                    Screenful(RefusedScreen())},
        HostileCase{"size_61440",
                    [](const ScratchFolder& f) { WriteBytes(f / "IPX.COM", DriverOfSize(61440)); },
                    {"2"},
                    TooLarge()},
        HostileCase{"size_200000",
                    [](const ScratchFolder& f) { WriteBytes(f / "IPX.COM", DriverOfSize(200000)); },
                    {"2"},
                    TooLarge()},
        HostileCase{"read_only_file",
                    [](const ScratchFolder& f) {
                      WriteBytes(f / "IPX.COM", DriverOfSize(0));
                      // Write permission goes after the bytes are in, as an ordinary user could
                      // not write them otherwise.
                      ASSERT_EQ(chmod((f / "IPX.COM").c_str(), 0444), 0);
                    },
                    {"2"},
                    Locked,
                    true},
        HostileCase{"file_in_a_folder_that_may_not_be_entered",
                    [](const ScratchFolder& f) {
                      ASSERT_EQ(mkdir((f / "LOCKED").c_str(), 0755), 0);
                      WriteBytes(f / "LOCKED/IPX.COM", DriverOfSize(0));
                      // The file is open to everybody, so the folder is the one obstacle. Its mode
                      // drops to 0 last, because an ordinary user could not reach the file after
                      // that.
                      ASSERT_EQ(chmod((f / "LOCKED/IPX.COM").c_str(), 0666), 0);
                      ASSERT_EQ(chmod((f / "LOCKED").c_str(), 0), 0);
                    },
                    {"LOCKED/IPX.COM", "2"},
                    // The file named is the only one tried.
                    ProbeFailed({"Checking: LOCKED/IPX.COM = ERROR: File locked or hidden"}),
                    true}),
    testing::NamedByWhat());

// The largest driver that fits, and one in a folder that may be entered but not listed,
// are saved as any other.
TEST(HostileFilesSaved, TheLargestDriverThatFitsIsSavedWhole) {
  ScratchFolder folder;
  size_t choiceOffset = 0;
  std::vector<uint8_t> driver = DriverOfSize(61439, &choiceOffset);
  // Makes sure the padding gave exactly the largest size, one below the refused 61440; otherwise
  // the test would miss the edge.
  ASSERT_EQ(driver.size(), 61439u);
  WriteBytes(folder / "IPX.COM", driver);
  const BinaryRun run = RunVeskor(folder.path(), {"2"});
  ASSERT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.screen, AsWritten(Saved("IPX.COM")));
  // The expected file is the original with this one byte set to the choice, so the comparison also
  // proves the other 61438 bytes unchanged.
  driver[choiceOffset] = 2;
  EXPECT_EQ(ReadBytes(folder / "IPX.COM"), driver);
}

TEST(HostileFilesSaved, ADriverInAFolderThatMayNotBeListedIsSavedByItsName) {
  ScratchFolder folder;
  size_t choiceOffset = 0;
  std::vector<uint8_t> driver = DriverOfSize(0, &choiceOffset);
  ASSERT_EQ(mkdir((folder / "HIDDEN").c_str(), 0755), 0);
  WriteBytes(folder / "HIDDEN/IPX.COM", driver);
  ASSERT_EQ(chmod((folder / "HIDDEN/IPX.COM").c_str(), 0666), 0);
  // 0311 gives the owner write and enter, everyone else enter, and nobody list. The program can
  // open the file by its full name but cannot find it by listing the folder.
  ASSERT_EQ(chmod((folder / "HIDDEN").c_str(), 0311), 0);
  const BinaryRun run = RunVeskor(folder.path(), {"HIDDEN/IPX.COM", "2"}, true);
  ASSERT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.screen, AsWritten(Saved("HIDDEN/IPX.COM")));
  // Brings back the right to list, without which an ordinary user could not remove the folder
  // along with its contents.
  ASSERT_EQ(chmod((folder / "HIDDEN").c_str(), 0755), 0);
  driver[choiceOffset] = 2;
  EXPECT_EQ(ReadBytes(folder / "HIDDEN/IPX.COM"), driver);
}

}  // namespace
}  // namespace veskor::robustness

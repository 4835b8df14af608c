// The image file while a run holds it: a copy moved over it, the file removed or a link
// re-pointed under the list sends the save nowhere; and a real QEMU, paused on the image,
// and a run keep each other off it, in whichever order they come.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "driver/driver_file.hpp"
#include "driver_builder.hpp"
#include "fat_files.hpp"
#include "fat_image_builder.hpp"
#include "fat_volume.hpp"
#include "image/host_image.hpp"
#include "posix_disk.hpp"
#include "support/files.hpp"
#include "support/host_run.hpp"
#include "support/table_test.hpp"

namespace {

using veskor::testing::BinaryRun;
using veskor::testing::NamedByWhat;
using veskor::testing::ReadBytes;
using veskor::testing::RunTool;
using veskor::testing::ScratchFolder;
using veskor::testing::WriteBytes;
using veskor::tools::BuildDriver;
using veskor::tools::BuildFatImage;
using veskor::tools::BuiltDriver;
using veskor::tools::BuiltFatImage;
using veskor::tools::DriverLayout;
using veskor::tools::SampleLayout;

BuiltDriver Driver() {
  return BuildDriver(veskor::tools::ClusteredSampleLayout());
}

BuiltFatImage Floppy(const BuiltDriver& driver) {
  return BuildFatImage(veskor::tools::FatImageLayout{}, {{"NET/IPX.COM", driver.bytes}});
}

// The FAT layer on the image file as the host program opens it, with the driver loaded and
// the new choice set in memory, as it stands while the list is up.
struct LoadedImage {
  veskor::PosixDisk disk;
  veskor::FatVolume volume;
  std::unique_ptr<veskor::FatFiles> files;
  veskor::DriverImage driver;
  const veskor::FileName name{"NET\\IPX.COM"};

  // False after a failure the test has reported.
  bool Load(const std::string& path, size_t choiceOffset) {
    if (!veskor::OpenImageVolume(disk, path.c_str(), 0, false, volume, stderr)) return false;
    files = std::make_unique<veskor::FatFiles>(volume);
    if (veskor::LoadImage(*files, name, driver).Failed()) return false;
    driver.bytes.Set(static_cast<uint16_t>(choiceOffset), 2);
    return true;
  }
};

struct ReplaceCase {
  const char* what;
  const char* command;  // run in the image's folder while the list is up
  bool linked;          // disk.img is a link to A.IMG
  bool saved;
};

class ReplacedImageTest : public ::testing::TestWithParam<ReplaceCase> {};

TEST_P(ReplacedImageTest, TheSaveGoesOnlyIntoTheFileTheNameStillLeadsTo) {
  const ReplaceCase& c = GetParam();
  ScratchFolder dir;
  const BuiltDriver driver = Driver();
  const BuiltFatImage image = Floppy(driver);
  const std::string file = dir / (c.linked ? "A.IMG" : "disk.img");
  WriteBytes(file, image.bytes);
  if (c.linked) {
    ASSERT_EQ(symlink("A.IMG", (dir / "disk.img").c_str()), 0);
  }
  // The file that was loaded, reachable whatever happens to its name.
  const int loadedFile = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(loadedFile, 0);

  auto loaded = std::make_unique<LoadedImage>();
  ASSERT_TRUE(loaded->Load(dir / "disk.img", driver.ChoiceOffset()));
  const std::string command = "cd '" + dir.path() + "' && " + c.command;
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const std::vector<uint8_t> named = ReadBytes(dir / "disk.img");

  const veskor::IoResult saved = veskor::SaveImage(*loaded->files, loaded->name, loaded->driver);
  std::vector<uint8_t> loadedNow(image.bytes.size());
  ASSERT_EQ(pread(loadedFile, loadedNow.data(), loadedNow.size(), 0),
            static_cast<ssize_t>(loadedNow.size()));
  close(loadedFile);
  if (c.saved) {
    EXPECT_FALSE(saved.Failed());
    EXPECT_EQ(loadedNow[image.FileByteOffset("NET/IPX.COM", driver.ChoiceOffset())], 2);
    return;
  }
  EXPECT_EQ(saved.failedAt, veskor::FileStep::Changed);
  EXPECT_FALSE(saved.wrote);
  EXPECT_EQ(loadedNow, image.bytes) << "written into the file the name no longer leads to";
  EXPECT_EQ(ReadBytes(dir / "disk.img"), named);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReplacedImageTest,
    ::testing::Values(
        ReplaceCase{"Untouched", "true", false, true},
        ReplaceCase{"UntouchedThroughALink", "true", true, true},
        ReplaceCase{"CopyMovedOver", "cp -p disk.img new.tmp && mv new.tmp disk.img", false, false},
        ReplaceCase{"Removed", "rm disk.img", false, false},
        ReplaceCase{"LinkRepointed", "cp -p A.IMG B.IMG && ln -sfn B.IMG disk.img", true, false},
        ReplaceCase{"MovedAwayAndLinkedBack",
                    "mkdir d && mv disk.img d/ && ln -s d/disk.img disk.img", false, true}),
    NamedByWhat());

// A real virtual machine on an image: qemu-system-i386 paused before its first instruction,
// without display or devices of its own, the image its IDE disk.
class Machine {
 public:
  Machine(const std::string& folder, const std::string& image, const std::string& format)
      : log_(folder + "/qemu.log") {
    pid_ = fork();
    if (pid_ == 0) {
      const int out = open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(out, 1);
      dup2(out, 2);
      if (chdir(folder.c_str()) != 0) _exit(127);
      const std::string drive = "file=" + image + ",format=" + format + ",if=ide";
      execl(VESKOR_QEMU, VESKOR_QEMU, "-S", "-display", "none", "-nodefaults", "-drive",
            drive.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~Machine() {
    if (pid_ > 0 && !Ended()) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  // True once QEMU has ended (its exit code in code); waits up to limit for it.
  bool Ended(std::chrono::milliseconds limit = std::chrono::milliseconds(0)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    do {
      int status = 0;
      if (ended_ || waitpid(pid_, &status, WNOHANG) == pid_) {
        if (!ended_) code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        ended_ = true;
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < until);
    return false;
  }
  int Code() const { return code_; }
  std::string Log() const {
    std::ifstream in(log_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  std::string log_;
  pid_t pid_ = -1;
  bool ended_ = false;
  int code_ = -1;
};

// True once some process holds an open-file-description lock on the file (as QEMU does on
// the images it has open), within a few seconds.
bool LockedWithin(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return false;
  std::ostringstream id;
  id << ':' << info.st_ino << ' ';
  for (int tries = 0; tries < 500; ++tries) {
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
      if (line.find("OFDLCK") != std::string::npos && line.find(id.str()) != std::string::npos) {
        return true;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

struct MachineCase {
  const char* what;
  const char* format;  // as qemu-img and QEMU name it
  const char* image;
  const char* options = nullptr;  // qemu-img convert's -o
};

class RunningMachineTest : public ::testing::TestWithParam<MachineCase> {
 protected:
  void SetUp() override {
    const MachineCase& c = GetParam();
    const bool raw = std::string(c.format) == "raw";
    WriteBytes(dir_ / (raw ? c.image : "raw.img"), Floppy(driver_).bytes);
    if (!raw) {
      std::vector<std::string> convert = {"convert", "-f", "raw", "-O", c.format};
      if (c.options != nullptr) convert.insert(convert.end(), {"-o", c.options});
      convert.insert(convert.end(), {"raw.img", c.image});
      const BinaryRun made = RunTool("qemu-img", dir_.path(), convert);
      ASSERT_EQ(made.exitCode, 0) << made.output;
    }
    before_ = ReadBytes(Path());
  }
  std::string Path() const { return dir_ / GetParam().image; }

  ScratchFolder dir_;
  const BuiltDriver driver_ = Driver();
  std::vector<uint8_t> before_;
};

TEST_P(RunningMachineTest, AnImageARunningMachineHoldsIsRefusedBeforeTheList) {
  const MachineCase& c = GetParam();
  Machine machine(dir_.path(), c.image, c.format);
  ASSERT_TRUE(LockedWithin(Path())) << machine.Log();
  ASSERT_FALSE(machine.Ended()) << machine.Log();
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-i", c.image, "NET\\", "2"},
        std::vector<std::string>{"-i", c.image, "--find"}}) {
    const BinaryRun run = veskor::testing::RunVeskor(dir_.path(), args);
    EXPECT_EQ(run.exitCode, 2) << args.back();
    EXPECT_EQ(run.screen, std::string("veskor: ") + c.image +
                              ": another program (a running virtual machine?) has it in use\n");
  }
  EXPECT_EQ(ReadBytes(Path()), before_);
}

TEST_P(RunningMachineTest, AMachineStartedWhileARunHoldsTheImageFailsToGetItsLock) {
  const MachineCase& c = GetParam();
  auto loaded = std::make_unique<LoadedImage>();
  ASSERT_TRUE(loaded->Load(Path(), driver_.ChoiceOffset()));
  {
    Machine machine(dir_.path(), c.image, c.format);
    ASSERT_TRUE(machine.Ended(std::chrono::seconds(20))) << "QEMU got the image";
    EXPECT_NE(machine.Code(), 0);
    EXPECT_NE(machine.Log().find("Failed to get \"write\" lock"), std::string::npos)
        << machine.Log();
  }
  EXPECT_FALSE(veskor::SaveImage(*loaded->files, loaded->name, loaded->driver).Failed());
  loaded.reset();
  // Once the run has let go, the same machine starts.
  Machine machine(dir_.path(), c.image, c.format);
  EXPECT_TRUE(LockedWithin(Path())) << machine.Log();
  EXPECT_FALSE(machine.Ended(std::chrono::milliseconds(500))) << machine.Log();
}

INSTANTIATE_TEST_SUITE_P(Table, RunningMachineTest,
                         ::testing::Values(MachineCase{"Raw", "raw", "disk.img"},
                                           MachineCase{"Qcow2", "qcow2", "disk.qcow2"},
                                           // Read as the raw disk it holds, locked by VESKOR.
                                           MachineCase{"FixedVhd", "vpc", "disk.vhd",
                                                       "subformat=fixed,force_size=on"}),
                         NamedByWhat());

}  // namespace

// Container images as qemu-img makes them (qcow2, VDI, VMDK, dynamic VHD, VHDX), changed
// in place through qemu-nbd: after a save the guest's disk, as `qemu-img convert -O raw`
// gives it, differs from before in the one byte of the choice, `qemu-img check` finds the
// image clean, and the image keeps its file and its identity. A backing file stays as it
// was, a format QEMU can only read is refused, and a server that dies at any request of
// the run leaves the old driver or the new one.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/program.hpp"
#include "driver/driver_file.hpp"
#include "driver_builder.hpp"
#include "fat_files.hpp"
#include "fat_volume.hpp"
#include "image/host_image.hpp"
#include "posix_disk.hpp"
#include "support/files.hpp"
#include "support/host_run.hpp"
#include "support/memory_platform.hpp"
#include "support/table_test.hpp"

namespace {

using veskor::testing::BinaryRun;
using veskor::testing::NamedByWhat;
using veskor::testing::ReadBytes;
using veskor::testing::RunTool;
using veskor::testing::ScratchFolder;
using veskor::testing::WriteBytes;
using veskor::tools::BuildDriver;
using veskor::tools::DriverLayout;
using veskor::tools::SampleLayout;

class Containers : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return dir_ / name; }

  std::string Run(const std::string& tool, const std::vector<std::string>& args) {
    const BinaryRun run = RunTool(tool, dir_.path(), args);
    EXPECT_EQ(run.exitCode, 0) << tool << ": " << run.screen << run.output;
    return run.output;
  }

  // A floppy that mkfs.fat made, with a driver of many clusters in NET.
  void MakeFloppy(const std::string& name) {
    Run("mkfs.fat", {"-C", name, "1440"});
    DriverLayout layout = SampleLayout();
    layout.leading = 20000;
    layout.padTo = 36000;
    WriteBytes(Path("IPX.COM"), BuildDriver(layout).bytes);
    Run("mmd", {"-i", name, "::NET"});
    Run("mcopy", {"-i", name, "IPX.COM", "::NET/IPX.COM"});
  }

  // The same floppy inside a qcow2 image, raw.img left beside it.
  void MakeQcow2(const std::string& name) {
    MakeFloppy("raw.img");
    Run("qemu-img", {"convert", "-f", "raw", "-O", "qcow2", "raw.img", name});
  }

  // The image opened and its volume found as the host program does, served by qemu-nbd.
  struct Opened {
    std::unique_ptr<veskor::PosixDisk> disk = std::make_unique<veskor::PosixDisk>();
    std::unique_ptr<veskor::FatVolume> volume = std::make_unique<veskor::FatVolume>();
  };
  bool Open(const std::string& name, Opened& opened) {
    return veskor::OpenImageVolume(*opened.disk, Path(name).c_str(), 0, false, *opened.volume,
                                   stderr);
  }

  // The guest's disk inside the image, as qemu-img reads it.
  std::vector<uint8_t> Guest(const std::string& image) {
    unlink(Path("guest.raw").c_str());
    Run("qemu-img", {"convert", "-U", "-O", "raw", image, "guest.raw"});
    return ReadBytes(Path("guest.raw"));
  }

  BinaryRun Veskor(const std::vector<std::string>& args) {
    return veskor::testing::RunVeskor(dir_.path(), args);
  }

  std::set<std::string> Files() const {
    std::set<std::string> names;
    DIR* folder = opendir(dir_.path().c_str());
    while (const dirent* entry = readdir(folder)) names.insert(entry->d_name);
    closedir(folder);
    return names;
  }

  ScratchFolder dir_;
};

size_t Differences(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  size_t count = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
  for (size_t k = 0; k < std::min(a.size(), b.size()); ++k) count += a[k] != b[k] ? 1 : 0;
  return count;
}

// Where a format keeps the image's identity: the offset of its bytes from the file's start,
// or (negative) from its end.
struct Identity {
  long offset = 0;
  size_t length = 0;
};

struct FormatCase {
  const char* what;
  const char* image;
  std::vector<std::string> convert;  // qemu-img convert's options for the format
  bool checkable;                    // qemu-img check knows the format
  Identity identity;
};

std::vector<uint8_t> IdentityOf(const std::vector<uint8_t>& file, Identity identity) {
  if (identity.length == 0) return {};
  const long start =
      identity.offset >= 0 ? identity.offset : static_cast<long>(file.size()) + identity.offset;
  return {file.begin() + start, file.begin() + start + static_cast<long>(identity.length)};
}

class ContainerFormatTest : public Containers, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(ContainerFormatTest, SavesOneGuestByteInPlace) {
  const FormatCase& c = GetParam();
  MakeFloppy("raw.img");
  std::vector<std::string> convert = {"convert", "-f", "raw"};
  convert.insert(convert.end(), c.convert.begin(), c.convert.end());
  convert.insert(convert.end(), {"raw.img", c.image});
  Run("qemu-img", convert);
  if (std::string(c.what) == "CompressedQcow2") {
    // Every cluster of the driver is compressed: the save must write one anew.
    ASSERT_EQ(Run("qemu-img", {"check", c.image}).find(" 0.00% compressed"), std::string::npos);
  }
  const std::vector<uint8_t> guestBefore = Guest(c.image);
  const std::vector<uint8_t> fileBefore = ReadBytes(Path(c.image));
  struct stat before;
  ASSERT_EQ(stat(Path(c.image).c_str(), &before), 0);
  unlink(Path("guest.raw").c_str());
  const std::set<std::string> filesBefore = Files();

  const BinaryRun find = Veskor({"-i", c.image, "--find"});
  EXPECT_EQ(find.exitCode, 0) << find.screen;
  EXPECT_NE(find.output.find("\tNET\\IPX.COM\t"), std::string::npos) << find.output;

  const BinaryRun run = Veskor({"-i", c.image, "NET\\", "3"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_NE(run.screen.find("Saving IPX...Saved!"), std::string::npos) << run.screen;

  const std::vector<uint8_t> guestAfter = Guest(c.image);
  EXPECT_EQ(guestAfter.size(), guestBefore.size());
  EXPECT_EQ(Differences(guestBefore, guestAfter), 1u);
  unlink(Path("guest.raw").c_str());
  EXPECT_EQ(Files(), filesBefore) << "a file was made or left beside the image";
  struct stat after;
  ASSERT_EQ(stat(Path(c.image).c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "the image was replaced, not changed in place";
  EXPECT_EQ(IdentityOf(ReadBytes(Path(c.image)), c.identity), IdentityOf(fileBefore, c.identity));
  if (c.checkable) {
    const BinaryRun check = RunTool("qemu-img", dir_.path(), {"check", c.image});
    EXPECT_EQ(check.exitCode, 0) << check.output;
    EXPECT_NE(check.output.find("No errors were found"), std::string::npos) << check.output;
  }
  // And the guest reads back the byte the host run wrote.
  const BinaryRun again = Veskor({"-i", c.image, "--find"});
  EXPECT_NE(again.output.find("\tNET\\IPX.COM\t3\t"), std::string::npos) << again.output;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ContainerFormatTest,
    ::testing::Values(FormatCase{"Qcow2", "disk.qcow2", {"-O", "qcow2"}, true, {}},
                      FormatCase{"CompressedQcow2", "disk.qcow2", {"-O", "qcow2", "-c"}, true, {}},
                      // The image's UUID, in the header at 188h.
                      FormatCase{"Vdi", "disk.vdi", {"-O", "vdi"}, true, {0x188, 16}},
                      FormatCase{"VmdkMonolithicSparse",
                                 "disk.vmdk",
                                 {"-O", "vmdk", "-o", "subformat=monolithicSparse"},
                                 true,
                                 {}},
                      // The unique id, at 44h in the footer that ends the file.
                      FormatCase{"DynamicVhd",
                                 "disk.vhd",
                                 {"-O", "vpc", "-o", "subformat=dynamic"},
                                 false,
                                 {-512 + 0x44, 16}},
                      FormatCase{"Vhdx", "disk.vhdx", {"-O", "vhdx"}, true, {}}),
    NamedByWhat());

TEST_F(Containers, TheChangeGoesIntoTheOverlayAndTheBackingFileStaysAsItWas) {
  MakeFloppy("raw.img");
  Run("qemu-img", {"convert", "-f", "raw", "-O", "qcow2", "raw.img", "base.qcow2"});
  Run("qemu-img", {"create", "-q", "-f", "qcow2", "-b", "base.qcow2", "-F", "qcow2", "top.qcow2"});
  const std::vector<uint8_t> base = ReadBytes(Path("base.qcow2"));
  const std::vector<uint8_t> guestBefore = Guest("top.qcow2");

  const BinaryRun run = Veskor({"-i", "top.qcow2", "NET\\", "2"});
  EXPECT_NE(run.screen.find("Saving IPX...Saved!"), std::string::npos) << run.screen;
  EXPECT_EQ(ReadBytes(Path("base.qcow2")), base);
  EXPECT_EQ(Differences(Guest("top.qcow2"), guestBefore), 1u);
  EXPECT_EQ(Guest("base.qcow2"), guestBefore);
  EXPECT_EQ(RunTool("qemu-img", dir_.path(), {"check", "top.qcow2"}).exitCode, 0);
}

TEST_F(Containers, AFormatQemuCanOnlyReadIsSearchedButNeverChanged) {
  MakeFloppy("raw.img");
  Run("qemu-img", {"convert", "-f", "raw", "-O", "vmdk", "-o", "subformat=streamOptimized",
                   "raw.img", "stream.vmdk"});
  const std::vector<uint8_t> before = ReadBytes(Path("stream.vmdk"));
  const BinaryRun run = Veskor({"-i", "stream.vmdk", "NET\\", "2"});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(
      run.screen,
      "veskor: stream.vmdk: a streamOptimized VMDK image, which QEMU can read but not change "
      "in place; convert it first (qemu-img convert -O vmdk -o subformat=monolithicSparse)\n");
  EXPECT_EQ(ReadBytes(Path("stream.vmdk")), before);
  const BinaryRun find = Veskor({"-i", "stream.vmdk", "--find"});
  EXPECT_EQ(find.exitCode, 0) << find.screen;
  EXPECT_NE(find.output.find("\tNET\\IPX.COM\t"), std::string::npos) << find.output;
}

TEST_F(Containers, WithoutQemuNbdOneLineNamesThePackageThatBringsIt) {
  MakeQcow2("disk.qcow2");
  const std::vector<uint8_t> before = ReadBytes(Path("disk.qcow2"));
  // A PATH that has every tool but qemu-nbd is one without qemu-nbd.
  const BinaryRun run = veskor::testing::RunBinary(
      "/usr/bin/env", dir_.path(), {"PATH=" + dir_.path(), VESKOR, "-i", "disk.qcow2", "2"});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.screen,
            "veskor: disk.qcow2: opens in place through qemu-nbd, which is not installed (Debian "
            "package qemu-utils)\n");
  EXPECT_EQ(ReadBytes(Path("disk.qcow2")), before);
}

TEST_F(Containers, WithoutLibnbdOneLineNamesThePackageThatBringsIt) {
  MakeQcow2("disk.qcow2");
  const std::vector<uint8_t> before = ReadBytes(Path("disk.qcow2"));
  const BinaryRun run = veskor::testing::RunBinary(
      "/usr/bin/env", dir_.path(),
      {std::string("LD_PRELOAD=") + VESKOR_WITHOUT_LIBNBD, VESKOR, "-i", "disk.qcow2", "2"});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.screen,
            "veskor: disk.qcow2: opens in place through libnbd, which is not installed (Debian "
            "package libnbd0)\n");
  EXPECT_EQ(ReadBytes(Path("disk.qcow2")), before);
  // A raw image has no need of it.
  const BinaryRun raw = veskor::testing::RunBinary(
      "/usr/bin/env", dir_.path(),
      {std::string("LD_PRELOAD=") + VESKOR_WITHOUT_LIBNBD, VESKOR, "-i", "raw.img", "NET\\", "2"});
  EXPECT_EQ(raw.exitCode, 0) << raw.screen;
  EXPECT_NE(raw.screen.find("Saving IPX...Saved!"), std::string::npos) << raw.screen;
}

TEST_F(Containers, WhatQemuNbdCannotOpenIsToldInItsOwnWords) {
  MakeQcow2("disk.qcow2");
  // A qcow2 whose header says its backing file is one that is not there.
  Run("qemu-img", {"create", "-q", "-f", "qcow2", "-b", "disk.qcow2", "-F", "qcow2", "top.qcow2"});
  unlink(Path("disk.qcow2").c_str());
  const BinaryRun run = Veskor({"-i", "top.qcow2", "2"});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.screen.rfind("veskor: top.qcow2: qemu-nbd cannot serve it: ", 0), 0u) << run.screen;
  EXPECT_NE(run.screen.find("disk.qcow2"), std::string::npos) << run.screen;
  EXPECT_EQ(std::count(run.screen.begin(), run.screen.end(), '\n'), 1) << run.screen;
}

TEST_F(Containers, AContainerThatCannotBeWrittenIsAWriteProtectedDisk) {
  MakeQcow2("ro.qcow2");
  ASSERT_EQ(chmod(Path("ro.qcow2").c_str(), 0444), 0);
  const std::vector<uint8_t> before = ReadBytes(Path("ro.qcow2"));
  const BinaryRun run =
      veskor::testing::RunVeskor(dir_.path(), {"-i", "ro.qcow2", "NET\\", "2"}, true);
  EXPECT_EQ(run.exitCode, 1);  // not reconfigured
  EXPECT_NE(run.screen.find("ERROR: Drive not ready, or write protected"), std::string::npos)
      << run.screen;
  EXPECT_EQ(ReadBytes(Path("ro.qcow2")), before);
}

TEST_F(Containers, AContainerReplacedUnderTheListIsNotWritten) {
  MakeQcow2("disk.qcow2");
  Opened image;
  ASSERT_TRUE(Open("disk.qcow2", image));
  auto files = std::make_unique<veskor::FatFiles>(*image.volume);
  auto driver = std::make_unique<veskor::DriverImage>();
  const veskor::FileName name("NET\\IPX.COM");
  ASSERT_FALSE(veskor::LoadImage(*files, name, *driver).Failed());
  // A copy moved over the image while the list is up: the server still has the old file.
  Run("sh", {"-c", "cp disk.qcow2 new.tmp && mv new.tmp disk.qcow2"});
  const std::vector<uint8_t> named = ReadBytes(Path("disk.qcow2"));
  driver->bytes.Set(0, static_cast<uint8_t>(driver->bytes.Get(0) ^ 0xff));
  const veskor::IoResult saved = veskor::SaveImage(*files, name, *driver);
  EXPECT_EQ(saved.failedAt, veskor::FileStep::Changed);
  EXPECT_FALSE(saved.wrote);
  image.disk.reset();
  EXPECT_EQ(ReadBytes(Path("disk.qcow2")), named);
}

// The qemu-nbd that serves this process's run: its child of that name; 0 when none.
int ServerPid() {
  int found = 0;
  DIR* proc = opendir("/proc");
  while (const dirent* entry = readdir(proc)) {
    const int pid = atoi(entry->d_name);
    if (pid <= 0) continue;
    std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t close = line.rfind(')');
    if (close == std::string::npos || line.find("(qemu-nbd)") == std::string::npos) continue;
    int parent = 0;
    char state = 0;
    std::istringstream rest(line.substr(close + 2));
    rest >> state >> parent;
    if (parent == getpid() && state != 'Z') found = pid;
  }
  closedir(proc);
  return found;
}

TEST_F(Containers, TheServerOutlivesWhatTheTerminalSendsAndStaysOffTheScreen) {
  MakeQcow2("disk.qcow2");
  Opened image;
  ASSERT_TRUE(Open("disk.qcow2", image));
  const int server = ServerPid();
  ASSERT_GT(server, 0);
  // Ctrl-C, Ctrl-\, Ctrl-Z and a hang-up go to the terminal's foreground group, and
  // qemu-nbd ends on SIGINT and SIGHUP: it runs in a session of its own, without a
  // terminal, and ends only with the run's connection.
  std::ifstream stat("/proc/" + std::to_string(server) + "/stat");
  std::string line;
  std::getline(stat, line);
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  char state = 0;
  int parent = 0, group = 0, session = 0, terminal = -1;
  fields >> state >> parent >> group >> session >> terminal;
  EXPECT_EQ(session, server) << line;
  EXPECT_EQ(terminal, 0) << line;
  // What it says goes into a pipe of the run's, never onto the terminal.
  char target[64] = {};
  ASSERT_GT(
      readlink(("/proc/" + std::to_string(server) + "/fd/2").c_str(), target, sizeof target - 1),
      0);
  EXPECT_EQ(std::string(target).rfind("pipe:", 0), 0u) << target;
  image.disk.reset();
  EXPECT_EQ(ServerPid(), 0) << "qemu-nbd outlived the run";
}

// The image's disk as the host program opens it, passing each request on, and killing the
// qemu-nbd that serves it just before request number killAt.
class DyingServer final : public veskor::DiskBytes {
 public:
  explicit DyingServer(veskor::PosixDisk& disk) : disk_(disk) {}
  uint64_t Size() override { return disk_.Size(); }
  void Read(uint64_t offset, uint8_t* buffer, uint32_t count) override {
    Next();
    disk_.Read(offset, buffer, count);
    Leave(disk_.TakeResult());
  }
  void Write(uint64_t offset, const uint8_t* buffer, uint32_t count) override {
    Next();
    disk_.Write(offset, buffer, count);
    Leave(disk_.TakeResult());
  }
  void Flush() override {
    Next();
    disk_.Flush();
    Leave(disk_.TakeResult());
  }
  bool Writable() override { return disk_.Writable(); }
  void CheckName() override {
    disk_.CheckName();
    Leave(disk_.TakeResult());
  }

  int killAt = 0;  // 0: never
  int requests = 0;
  bool killed = false;

 private:
  void Next() {
    if (++requests != killAt) return;
    const int server = ServerPid();
    if (server > 0) {
      kill(server, SIGKILL);
      killed = true;
    }
    // Until it has gone, so that the request meets the dead server.
    for (int tries = 0; killed && tries < 200; ++tries) usleep(5000);
  }
  veskor::PosixDisk& disk_;
};

TEST_F(Containers, AServerThatDiesAtAnyRequestLeavesTheOldDriverOrTheNewOne) {
  MakeQcow2("clean.qcow2");
  const std::vector<uint8_t> old = Guest("clean.qcow2");
  std::vector<uint8_t> saved;
  int clean = 0;
  for (int killAt = 0; killAt == 0 || killAt <= clean; ++killAt) {
    SCOPED_TRACE("qemu-nbd killed before request " + std::to_string(killAt));
    Run("cp", {"clean.qcow2", "disk.qcow2"});
    std::vector<std::string> rows;
    bool found = false;
    {
      Opened image;
      ASSERT_TRUE(Open("disk.qcow2", image));
      DyingServer dying(*image.disk);
      dying.killAt = killAt;
      auto search = std::make_unique<veskor::FatVolume>();
      found = veskor::FindVolume(dying, 0, *search).Found();
      if (found) {
        auto files = std::make_unique<veskor::FatFiles>(*search);
        auto io = std::make_unique<veskor::testing::MemoryConsole>();
        auto objects = std::make_unique<veskor::RunObjects>();
        const char* words[] = {"NET\\", "2"};
        veskor::RunProgram(io->console, *files, {2, words}, *objects);
        rows = veskor::testing::TrimmedRows(io->console.Model());
      }
      if (killAt == 0) clean = dying.requests;
      EXPECT_EQ(dying.killed, killAt != 0);
    }
    const auto shows = [&](const std::string& text) {
      return std::any_of(rows.begin(), rows.end(), [&](const std::string& row) {
        return row.find(text) != std::string::npos;
      });
    };
    const std::vector<uint8_t> guest = Guest("disk.qcow2");
    if (killAt == 0) {
      ASSERT_TRUE(shows("Saving IPX...Saved!")) << ::testing::PrintToString(rows);
      saved = guest;
      ASSERT_EQ(Differences(old, saved), 1u);
      continue;
    }
    EXPECT_FALSE(shows("Saved!")) << ::testing::PrintToString(rows);
    if (found) {
      EXPECT_TRUE(shows("IPX NOT reconfigured") || shows("IPX may be reconfigured!"))
          << ::testing::PrintToString(rows);
    }
    EXPECT_TRUE(guest == old || guest == saved) << "neither the old driver nor the new one";
    if (guest != old) {
      EXPECT_TRUE(shows("IPX may be reconfigured!")) << ::testing::PrintToString(rows);
    }
    // No corruption (leaked clusters of a write cut short are no damage).
    const int check = RunTool("qemu-img", dir_.path(), {"check", "disk.qcow2"}).exitCode;
    EXPECT_TRUE(check == 0 || check == 3) << check;
  }
  EXPECT_GT(clean, 3);
}

}  // namespace

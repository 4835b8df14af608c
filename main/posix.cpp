// The host program: the portable core with POSIX file services (or, with --image, the
// FAT layer's services inside a disk image), on the controlling terminal when there is
// one that can show the screen, and otherwise with the console kept in memory and its
// final text written to standard error.
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "app/program.hpp"
#include "fat_files.hpp"
#include "fat_volume.hpp"
#include "headless.hpp"
#include "host_environment.hpp"
#include "image/host_image.hpp"
#include "image/image_messages.hpp"
#include "posix_disk.hpp"
#include "posix_files.hpp"
#include "posix_find.hpp"
#include "posix_options.hpp"
#include "shown_name.hpp"
#include "terminal.hpp"

namespace {

// Live for the whole run, as the core expects; far too large for the stack.
veskor::RunObjects run;
veskor::PosixDisk disk;
const char* imageName = nullptr;
veskor::DiskSearch imageSearch;

veskor::FatVolume volume;
veskor::FatFiles imageFiles(volume);

// Damage met inside the image is told after the screen has been handed back, since the
// run's own messages can only name a DOS error class for it.
void ReportDamage() {
  veskor::ReportImageRun(imageFiles, disk, imageSearch, imageName, stderr);
}

// The controlling terminal, taken over for the screen; none for a dumb terminal or none
// named, and none where the process has none. Made only for a run that has one: its
// screen buffers would cost a script's run more than its file work.
veskor::Terminal* OpenTerminal() {
  if (!veskor::TerminalTypeUsable()) return nullptr;
  const int fd = veskor::Terminal::OpenControlling();
  if (fd < 0) return nullptr;
  static veskor::Terminal terminal;
  return terminal.Open(fd) ? &terminal : nullptr;
}

// A file given as the driver that turns out to be a disk image: its host path, told after
// the screen with the command that works inside it.
std::string diskImageGiven;

// The path as a shell takes it back, for the command the user is told to paste.
std::string ShellWord(const std::string& path) {
  static veskor::Text<PATH_MAX> word;
  static veskor::Text<4 * PATH_MAX + 2> quoted;  // at most, every character a quote
  word.Assign(path.c_str());
  quoted.Clear();
  veskor::AppendShellWord(quoted, word);
  std::string shown;
  for (uint16_t i = 0; i < quoted.Length(); ++i) shown += static_cast<char>(quoted.At(i));
  return shown;
}

void TellAfterTheScreen() {
  if (imageName != nullptr) ReportDamage();
  if (diskImageGiven.empty()) return;
  const bool utf8 = veskor::TextStyleFromEnvironment().utf8;
  fprintf(stderr,
          "veskor: %s looks like a disk image; to reconfigure a driver inside it, use: "
          "veskor -i %s [path][filename[.COM]] [choice]\n",
          veskor::ShownName(diskImageGiven, utf8).c_str(),
          veskor::ShownName(ShellWord(diskImageGiven), utf8).c_str());
}

// Whether the host file at path holds a FAT boot sector, an MBR partition table or
// another disk image format that -i takes; it is only read.
bool LooksLikeDiskImage(const std::string& path) {
  veskor::DiskOpenProblem problem;
  if (!disk.Open(path, problem, true)) return false;
  switch (veskor::FindVolume(disk, 0, volume).finding) {
    case veskor::DiskFinding::VolumeFound:
    case veskor::DiskFinding::Container:
    case veskor::DiskFinding::NoFatPartition:
    case veskor::DiskFinding::PartitionPastEnd:
    case veskor::DiskFinding::VolumePastEnd:
    case veskor::DiskFinding::BadBootSector:
    case veskor::DiskFinding::GptPartitionTable:
      return true;
    default:
      return false;
  }
}

// The exit status of a run that ended as end: a driver file that is a disk image given
// without -i is a usage error.
int StatusOf(veskor::RunEnd end, veskor::PosixFiles& hostFiles) {
  if (end == veskor::RunEnd::NotADriver && imageName == nullptr) {
    const std::string path = hostFiles.Resolve(run.name);
    if (LooksLikeDiskImage(path)) {
      diskImageGiven = path;
      return veskor::ExitUsage;
    }
  }
  return veskor::HostExitStatus(end);
}

}  // namespace

int main(int argc, char** argv) {
  veskor::HostCommand command;
  if (!veskor::ParseHostCommand(argc - 1, argv + 1, command)) {
    // The error quotes the word it could not take, as the user gave it.
    fprintf(stderr, "veskor: %s\nTry 'veskor --help'.\n",
            veskor::ShownName(command.error, veskor::TextStyleFromEnvironment().utf8).c_str());
    return veskor::ExitUsage;
  }
  // --help and --version answer on standard output and touch neither terminal nor file.
  if (command.option != veskor::HostOption::None) {
    if (veskor::WriteHostOption(command.option, stdout)) return 0;
    fprintf(stderr, "veskor: standard output: %s\n", strerror(errno));
    return 1;
  }

  // --find lists drivers instead of running on one: no screen, nothing written.
  if (command.find) {
    veskor::FindOutput output;
    output.utf8 = veskor::TextStyleFromEnvironment().utf8;
    output.null = command.null;
    if (command.image == nullptr) return veskor::FindDriversInTrees(command.words, output);
    // Inside an image the search covers the whole volume: a path has no place there.
    if (!command.words.empty()) {
      fprintf(stderr, "veskor: --find with an image takes no path: %s\nTry 'veskor --help'.\n",
              veskor::ShownName(command.words.front(), output.utf8).c_str());
      return veskor::ExitUsage;
    }
    return veskor::FindDriversInImage(command.image, command.partition, output);
  }

  veskor::PosixFiles hostFiles;
  veskor::FileServices* chosen = &hostFiles;
  if (command.image != nullptr) {
    // The image is opened once and held locked for the whole run; what is wrong with it
    // is told before any screen.
    imageName = command.image;
    if (!veskor::OpenImageVolume(disk, imageName, command.partition, false, volume, stderr,
                                 &imageSearch)) {
      return veskor::ExitUsage;
    }
    chosen = &imageFiles;
  }
  atexit(TellAfterTheScreen);
  veskor::FileServices& files = *chosen;
  // The shell has already split the command line: each argument is one word.
  command.words.push_back(nullptr);
  const veskor::Arguments arguments{static_cast<int>(command.words.size() - 1),
                                    command.words.data()};
  // A script names the file it means: one that does not open ends the run, rather than
  // leading to IPX.COM.
  constexpr veskor::FailedName failedName = veskor::FailedName::EndsSearch;

  // Without a terminal that can take the screen the run goes on without it.
  if (veskor::Terminal* terminal = OpenTerminal()) {
    terminal->SetStyle(veskor::TextStyleFromEnvironment());
    veskor::Console console(*terminal, *terminal, *terminal);
    const veskor::RunEnd end = veskor::RunProgram(console, files, arguments, run, failedName);
    console.Exit(static_cast<uint8_t>(StatusOf(end, hostFiles)));
  }

  veskor::HeadlessDisplay display;
  veskor::NoKeyboard keyboard;
  veskor::HeadlessProcess process;
  veskor::Console console(display, keyboard, process);
  process.Attach(console.Model().cells);
  const veskor::RunEnd end = veskor::RunProgram(console, files, arguments, run, failedName);
  console.Exit(static_cast<uint8_t>(StatusOf(end, hostFiles)));
}

// The host program: the portable core with POSIX file services (or, with --image, the
// FAT layer's services inside a disk image), on the controlling terminal when there is
// one that can show the screen, and otherwise with the console kept in memory and its
// final text written to standard error.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "app/program.hpp"
#include "fat_files.hpp"
#include "fat_volume.hpp"
#include "headless.hpp"
#include "host_environment.hpp"
#include "image/host_image.hpp"
#include "posix_disk.hpp"
#include "posix_files.hpp"
#include "posix_find.hpp"
#include "posix_options.hpp"
#include "terminal.hpp"

namespace {

// Live for the whole run, as the core expects; far too large for the stack.
veskor::RunObjects run;
veskor::Terminal terminal;
veskor::PosixDisk disk;
veskor::FatVolume volume;
veskor::FatFiles imageFiles(volume);
const char* imageName = nullptr;

// Damage met inside the image is told after the screen has been handed back, since the
// run's own messages can only name a DOS error class for it.
void ReportDamage() {
  veskor::ReportImageDamage(imageFiles, disk, imageName, stderr);
}

}  // namespace

int main(int argc, char** argv) {
  // --help and --version answer on standard output and touch neither terminal nor file.
  if (const veskor::HostOption option = veskor::FindHostOption(argc - 1, argv + 1);
      option != veskor::HostOption::None) {
    if (veskor::WriteHostOption(option, stdout)) return 0;
    fprintf(stderr, "veskor: standard output: %s\n", strerror(errno));
    return 1;
  }

  veskor::ImageOptions options;
  if (!veskor::TakeImageOptions(argc - 1, argv + 1, options)) {
    fprintf(stderr, "veskor: %s\nTry 'veskor --help'.\n", options.error.c_str());
    return 2;
  }

  // --find lists drivers instead of running on one: no screen, nothing written.
  if (const veskor::FindRequest find =
          veskor::ParseFindRequest(static_cast<int>(options.rest.size()), options.rest.data());
      find.asked) {
    if (find.problem != nullptr) {
      fprintf(stderr, "veskor: %s: %s\nTry 'veskor --help'.\n", find.problem, find.word);
      return veskor::FindFailed;
    }
    const bool utf8 = veskor::TextStyleFromEnvironment().utf8;
    if (options.image == nullptr) return veskor::FindDriversInTree(find.path, stdout, stderr, utf8);
    // Inside an image the search covers the whole volume: a path has no place there.
    if (find.path != nullptr) {
      fprintf(stderr, "veskor: --find with an image takes no path: %s\nTry 'veskor --help'.\n",
              find.path);
      return veskor::FindFailed;
    }
    return veskor::FindDriversInImage(options.image, options.partition, stdout, stderr, utf8);
  }

  veskor::PosixFiles hostFiles;
  veskor::FileServices* chosen = &hostFiles;
  if (options.image != nullptr) {
    // The image is opened once and held locked for the whole run; what is wrong with it
    // is told before any screen.
    imageName = options.image;
    if (!veskor::OpenImageVolume(disk, imageName, options.partition, false, volume, stderr)) {
      return 2;
    }
    atexit(ReportDamage);
    chosen = &imageFiles;
  }
  veskor::FileServices& files = *chosen;
  // The shell has already split the command line: each argument is one word.
  options.rest.push_back(nullptr);
  const veskor::Arguments arguments{static_cast<int>(options.rest.size() - 1), options.rest.data()};

  // A dumb terminal, or none named, cannot take the screen: the run goes on without it.
  if (veskor::TerminalTypeUsable() && terminal.Open()) {
    terminal.SetStyle(veskor::TextStyleFromEnvironment());
    veskor::Console console(terminal, terminal, terminal);
    console.Exit(veskor::RunProgram(console, files, arguments, run));
  }

  veskor::HeadlessDisplay display;
  veskor::NoKeyboard keyboard;
  veskor::HeadlessProcess process;
  veskor::Console console(display, keyboard, process);
  process.Attach(console.Model().cells);
  console.Exit(veskor::RunProgram(console, files, arguments, run));
}

// The host program: the portable core with POSIX file services, on the controlling
// terminal when there is one that can show the screen, and otherwise with the console
// kept in memory and its final text written to standard error.
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "app/program.hpp"
#include "headless.hpp"
#include "host_environment.hpp"
#include "posix_files.hpp"
#include "posix_find.hpp"
#include "posix_options.hpp"
#include "terminal.hpp"

namespace {

// Live for the whole run, as the core expects; far too large for the stack.
veskor::RunObjects run;
veskor::Terminal terminal;

}  // namespace

int main(int argc, char** argv) {
  // --help and --version answer on standard output and touch neither terminal nor file.
  if (const veskor::HostOption option = veskor::FindHostOption(argc - 1, argv + 1);
      option != veskor::HostOption::None) {
    if (veskor::WriteHostOption(option, stdout)) return 0;
    fprintf(stderr, "veskor: standard output: %s\n", strerror(errno));
    return 1;
  }

  // --find lists drivers instead of running on one: no screen, nothing written.
  if (const veskor::FindRequest find = veskor::ParseFindRequest(argc - 1, argv + 1); find.asked) {
    if (find.problem != nullptr) {
      fprintf(stderr, "veskor: %s: %s\nTry 'veskor --help'.\n", find.problem, find.word);
      return veskor::FindFailed;
    }
    return veskor::FindDriversInTree(find.path, stdout, stderr,
                                     veskor::TextStyleFromEnvironment().utf8);
  }

  veskor::PosixFiles files;
  // The shell has already split the command line: each argument is one word.
  const veskor::Arguments arguments{argc - 1, argv + 1};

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

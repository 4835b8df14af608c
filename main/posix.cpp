// The host program: the portable core with POSIX file services, on the controlling
// terminal when there is one, and otherwise with the console kept in memory and its
// final text written to standard error.
#include "app/program.hpp"
#include "headless.hpp"
#include "posix_files.hpp"
#include "terminal.hpp"

namespace {

// Live for the whole run, as the core expects; far too large for the stack.
veskor::RunObjects run;
veskor::Terminal terminal;

}  // namespace

int main(int argc, char** argv) {
  veskor::PosixFiles files;
  // The shell has already split the command line: each argument is one word.
  const veskor::Arguments arguments{argc - 1, argv + 1};

  if (terminal.Open()) {
    veskor::Console console(terminal, terminal, terminal);
    console.Exit(veskor::RunProgram(console, files, arguments, run));
  }

  veskor::HeadlessDisplay display;
  veskor::NoKeyboard keyboard;
  veskor::HeadlessProcess process(display);
  veskor::Console console(display, keyboard, process);
  console.Exit(veskor::RunProgram(console, files, arguments, run));
}

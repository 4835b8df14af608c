// The host program: the portable core with POSIX file services and, for now, the
// console kept in memory with its final text written to standard error.
#include "app/program.hpp"
#include "headless.hpp"
#include "posix_files.hpp"

namespace {

// Lives for the whole run, as the core expects; far too large for the stack.
veskor::RunObjects run;

}  // namespace

int main(int argc, char** argv) {
  veskor::HeadlessDisplay display;
  veskor::NoKeyboard keyboard;
  veskor::HeadlessProcess process;
  veskor::Console console(display, keyboard, process);
  process.Attach(console);
  veskor::PosixFiles files;

  // The shell has already split the command line: each argument is one word.
  const veskor::Arguments arguments{argc - 1, argv + 1};
  veskor::RunProgram(console, files, arguments, run);
}

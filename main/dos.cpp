// VESKOR.COM: the portable core on DOS. The start-up code has checked for a 386, for DOS 3.1
// and for the memory, set up the stack and cleared the data; this sets up the platform and
// runs the program.
#include "app/program.hpp"
#include "bios.hpp"
#include "dos_console.hpp"
#include "dos_files.hpp"
#include "dos_logic.hpp"
#include "interrupts.hpp"

namespace {

// Static and all zero, so the run's objects cost neither file space (an initialiser of
// theirs copied onto the stack) nor stack; the start-up code clears them.
constinit veskor::RunObjects run;

// The memory the start-up code checks for (the build's figure, in KB) is the program's own
// segment and the image after it, as laid out below.
static_assert(VESKOR_MEMORY_KB * 1024L ==
                  veskor::dos::ProgramParagraphs * 16L + veskor::ImageBytes::Capacity,
              "the memory the build checks for differs from the program's layout");

}  // namespace

extern "C" [[noreturn]] void DosMain() {
  using namespace veskor;
  dos::InstallInterruptHandlers();

  dos::DosDisplay display;
  display.Start();
  dos::DosKeyboard keyboard;
  dos::DosProcess process;
  Console console(display, keyboard, process);
  dos::DosFiles files;

  const uint16_t psp = dos::CodeSegment();
  run.image.bytes.Place(static_cast<uint16_t>(psp + dos::ProgramParagraphs));

  // The command tail: its length at PSP:80h, the characters from PSP:81h.
  uint8_t tail[dos::MaxTailLength];
  const uint8_t length = dos::PeekByte(psp, 0x80);
  for (uint8_t i = 0; i < dos::MaxTailLength; ++i) tail[i] = dos::PeekByte(psp, 0x81 + i);
  char words[dos::MaxTailLength + 1];
  const char* argumentWords[dos::MaxWords];
  const int count = dos::SplitCommandTail(tail, length, words, argumentWords);

  // Every end the program takes itself exits with the same code on DOS.
  RunProgram(console, files, Arguments{count, argumentWords}, run);
  console.Exit(ExitNormal);
}

// KEYS.COM, a test helper: puts keys into the BIOS keyboard buffer for the program that
// runs next, and can set a video mode and a display page first.
//   KEYS [Mnn] [Pn] [kkkk ...]
// Mnn: set video mode nn (hex) through INT 10h AH=00h. Pn: make display page n active
// through INT 10h AH=05h. kkkk: a key word in hex, the scan
// code high and the character code low, put into the buffer with INT 16h AH=05h. The
// buffer holds 15 keys; one more is an error (exit code 1), as is a word that is neither
// (exit code 2).
#include "bios.hpp"
#include "helper_text.hpp"

using namespace veskor::dos;

extern "C" [[noreturn]] void DosMain() {
  helpers::CommandLine line;
  line.Read();
  for (int i = 0; i < line.count; ++i) {
    const char* word = line.words[i];
    uint16_t value;
    if ((word[0] == 'M' || word[0] == 'm') && helpers::ParseHex(word + 1, value) && value < 256) {
      Video(value);
    } else if ((word[0] == 'P' || word[0] == 'p') && helpers::ParseHex(word + 1, value) &&
               value < 8) {
      Video(static_cast<uint16_t>(0x0500 | value));
    } else if (helpers::ParseHex(word, value)) {
      if (!StuffKey(value)) {
        helpers::PrintLine("KEYS: the keyboard buffer is full");
        Terminate(1);
      }
    } else {
      helpers::Print("KEYS: not a key word: ");
      helpers::PrintLine(word);
      Terminate(2);
    }
  }
  Terminate(0);
}

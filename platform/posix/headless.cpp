#include "headless.hpp"

#include <signal.h>
#include <stdlib.h>

#include "cp437.hpp"
#include "host_environment.hpp"

namespace veskor {

void WriteScreenText(const ScreenCells& cells, FILE* out) {
  int lastRow = -1;
  for (int r = 0; r < ScreenRows; ++r) {
    for (int c = 0; c < ScreenColumns; ++c) {
      const uint8_t ch = cells[r][c].character;
      if (ch != ' ' && ch != 0 && ch != 255) lastRow = r;
    }
  }
  // Gathered first and written in one request: stderr is unbuffered, and a write per
  // glyph cost a run more than its file work. A glyph is at most 3 bytes of UTF-8.
  char text[ScreenRows * (ScreenColumns * 3 + 1)];
  size_t length = 0;
  // Printable ASCII reads the same in every character set; only a screen with more asks
  // for the locale's, which costs a run more than its file work.
  int asUtf8 = -1;
  for (int r = 0; r <= lastRow; ++r) {
    int end = ScreenColumns;
    while (end > 0) {
      const uint8_t ch = cells[r][end - 1].character;
      if (ch != ' ' && ch != 0 && ch != 255) break;
      --end;
    }
    for (int c = 0; c < end; ++c) {
      const uint8_t ch = cells[r][c].character;
      if (ch >= 32 && ch <= 126) {
        text[length++] = static_cast<char>(ch);
        continue;
      }
      if (asUtf8 < 0) asUtf8 = TextStyleFromEnvironment().utf8 ? 1 : 0;
      if (asUtf8 == 0) {
        text[length++] = Cp437ToAscii(ch);
        continue;
      }
      for (const char* glyph = Cp437ToUtf8(ch); *glyph != '\0';) text[length++] = *glyph++;
    }
    text[length++] = '\n';
  }
  fwrite(text, 1, length, out);
  fflush(out);
}

void HeadlessProcess::HoldEnds(bool held) {
  // Nothing catches these here: blocked, they wait; let through, they end the process as
  // they would have, once the screen that tells the save's outcome is in the log.
  static constexpr int EndSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
  sigset_t ends;
  sigemptyset(&ends);
  for (int s : EndSignals) sigaddset(&ends, s);
  if (held) {
    sigprocmask(SIG_BLOCK, &ends, nullptr);
    return;
  }
  sigset_t pending;
  sigemptyset(&pending);
  sigpending(&pending);
  bool waiting = false;
  for (int s : EndSignals) waiting = waiting || sigismember(&pending, s) == 1;
  if (waiting && cells_ != nullptr) WriteScreenText(*cells_, stderr);
  sigprocmask(SIG_UNBLOCK, &ends, nullptr);
}

void HeadlessProcess::Exit(uint8_t code) {
  if (cells_ != nullptr) {
    WriteScreenText(*cells_, stderr);
  }
  exit(code);
}

}  // namespace veskor

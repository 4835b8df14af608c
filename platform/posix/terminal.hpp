// The console on the controlling terminal (/dev/tty): the screen drawn at the
// terminal's top left in its normal screen, keys read in raw mode and decoded into PC
// codes, Ctrl-C as Ctrl-Break, and the terminal handed back intact at every end.
//
// Ends that do not pass through the program: SIGTERM, SIGHUP (also a terminal that went
// away) and SIGQUIT end the run at the next screen write or key read with exit code 128
// plus the signal's number (143, 129, 131), the shell's code for such an end; a crash
// signal hands the terminal back and then ends the process as that signal would have.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <termios.h>

#include <string>

#include "host_environment.hpp"
#include "platform/services.hpp"
#include "terminal_painter.hpp"

namespace veskor {

class Terminal final : public Display, public Keyboard, public Process {
 public:
  // How long an Esc waits for the rest of a key sequence.
  static constexpr int EscTimeoutMs = 50;
  // How long pasted text may pause before it counts as over without its end marker; a
  // terminal sends a paste at once.
  static constexpr int PasteTimeoutMs = 1000;

  // The controlling terminal, opened for reading and writing; -1 when there is none.
  static int OpenControlling();
  // Takes over the controlling terminal opened as fd, which it then owns; false when it is
  // no terminal, and then fd is closed and nothing has changed. One Terminal per process:
  // the signal handlers hand this one back.
  bool Open(int fd);
  // How the screen is drawn; set before anything is shown.
  void SetStyle(const TextStyle& style);

  void PutCell(ScreenPosition at, Cell cell) override;
  void PlaceCursor(ScreenPosition at) override;
  void ShowCursor(bool visible) override;
  void Beep() override;
  void Flush() override;

  bool KeyWaiting() override;
  int16_t NextKey() override;
  bool BreakPending() override;
  void AcknowledgeBreak() override;

  [[noreturn]] void Exit(uint8_t code) override;
  void HoldEnds(bool held) override { endsHeld_ = held; }

 private:
  enum class Fill { Key, NoKey, Interrupted };

  // Acts on what the signal handlers noted: an end, a stop, a resume, a resize.
  void SafePoint();
  void Paint();
  bool WriteAll(const char* data, size_t length);
  bool EnterRawMode();
  void ReadSize();
  void HandBack();
  void Suspend();
  [[noreturn]] void End(int code);
  Fill FillKeys(bool wait);
  static void EmergencyHandBack();
  // Writes the sequence that turns bracketed paste off, if it is on; returns its length.
  // Async-signal-safe.
  size_t EndPasteMode(char* out);

  int fd_ = -1;
  struct termios original_ = {};
  volatile bool active_ = false;  // raw mode on and the screen ours
  bool ending_ = false;
  bool endsHeld_ = false;            // SIGTERM, SIGHUP and SIGQUIT wait (the save)
  bool cutShort_ = false;            // a paint was abandoned part-way
  volatile bool pasteMode_ = false;  // the terminal marks pasted text (the list is up)
  bool pasting_ = false;             // within pasted text
  TerminalPainter painter_;
  std::string out_;

  uint8_t raw_[64];  // bytes read but not yet decoded
  size_t rawLength_ = 0;
  uint8_t codes_[4];  // decoded codes not yet delivered
  size_t codeCount_ = 0;
};

}  // namespace veskor

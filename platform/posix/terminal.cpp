#include "terminal.hpp"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "key_decoder.hpp"
#include "signals.hpp"

namespace veskor {

namespace {

// The one terminal of the process, for the crash handlers.
Terminal* volatile theTerminal = nullptr;

constexpr char Cancel = 0x18;  // CAN: a terminal drops an escape sequence cut off part-way
constexpr int EndedByHangUp = 128 + SIGHUP;
// xterm's bracketed paste (DECSET 2004): pasted text comes between two markers, so that
// it is never taken for keys.
constexpr char PasteModeOn[] = "\x1b[?2004h";
constexpr char PasteModeOff[] = "\x1b[?2004l";

}  // namespace

int Terminal::OpenControlling() {
  return open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
}

bool Terminal::Open(int fd) {
  struct termios modes;
  if (!isatty(fd) || tcgetattr(fd, &modes) != 0) {
    close(fd);
    return false;
  }
  fd_ = fd;
  original_ = modes;
  // No signal may find the terminal raw with nobody there to hand it back.
  BlockSignals();
  if (!EnterRawMode()) {
    UnblockSignals();
    close(fd);
    fd_ = -1;
    return false;
  }
  theTerminal = this;
  active_ = true;
  InstallSignalHandlers(&Terminal::EmergencyHandBack);
  UnblockSignals();
  ReadSize();
  return true;
}

void Terminal::SetStyle(const TextStyle& style) {
  painter_.SetStyle(style);
}

bool Terminal::EnterRawMode() {
  struct termios raw = original_;
  // Bytes as they come: no CR/LF translation, no XON/XOFF, no echo, no line editing.
  // Ctrl-C, Ctrl-\ and Ctrl-Z still signal; NOFLSH keeps them from dropping output that
  // is already on its way, which would leave half an escape sequence.
  raw.c_iflag &= ~(PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_oflag &= ~OPOST;
  raw.c_lflag &= ~(ECHO | ECHONL | ICANON | IEXTEN);
  raw.c_lflag |= ISIG | NOFLSH;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return tcsetattr(fd_, TCSANOW, &raw) == 0;
}

void Terminal::ReadSize() {
  struct winsize size = {};
  if (ioctl(fd_, TIOCGWINSZ, &size) == 0) {
    painter_.Resize(size.ws_row, size.ws_col);
  } else {
    painter_.Resize(ScreenRows, ScreenColumns);
  }
}

void Terminal::SafePoint() {
  if (!active_ || ending_) return;
  if (const int signal = EndSignal(); signal != 0 && !endsHeld_) End(128 + signal);
  if (TakeStopSignal()) Suspend();
  const bool resumed = TakeContinueSignal();
  // Whatever ran meanwhile may have changed the modes and the screen.
  if (resumed) EnterRawMode();
  if (TakeResizeSignal() || resumed) ReadSize();
}

void Terminal::Paint() {
  if (!active_) return;
  out_.clear();
  painter_.Paint(out_);
  if (!out_.empty()) WriteAll(out_.data(), out_.size());
}

bool Terminal::WriteAll(const char* data, size_t length) {
  while (length > 0) {
    const ssize_t n = write(fd_, data, length);
    if (n > 0) {
      data += n;
      length -= static_cast<size_t>(n);
      continue;
    }
    // Blocked on a stalled terminal: an end request goes before the rest of a paint,
    // unless it is held.
    if (n < 0 && errno == EINTR && (EndSignal() == 0 || endsHeld_)) continue;
    cutShort_ = true;
    return false;
  }
  return true;
}

void Terminal::HandBack() {
  if (!active_) return;
  active_ = false;
  char ending[96];
  size_t length = 0;
  if (cutShort_) ending[length++] = Cancel;
  length += painter_.Ending(ending + length, sizeof ending - length - sizeof PasteModeOff);
  cutShort_ = false;
  length += EndPasteMode(ending + length);
  WriteAll(ending, length);
  // Whatever was typed or pasted into the list and not read is dropped, not left for
  // the shell to run.
  tcflush(fd_, TCIFLUSH);
  tcsetattr(fd_, TCSANOW, &original_);
}

size_t Terminal::EndPasteMode(char* out) {
  if (!pasteMode_) return 0;
  pasteMode_ = false;
  memcpy(out, PasteModeOff, sizeof PasteModeOff - 1);
  return sizeof PasteModeOff - 1;
}

void Terminal::EmergencyHandBack() {
  Terminal* terminal = theTerminal;
  if (terminal == nullptr || !terminal->active_) return;
  terminal->active_ = false;
  // Only async-signal-safe calls from here on; the painter's ending allocates nothing.
  char ending[96];
  ending[0] = Cancel;
  size_t length =
      1 + terminal->painter_.Ending(ending + 1, sizeof ending - 1 - sizeof PasteModeOff);
  length += terminal->EndPasteMode(ending + length);
  const char* data = ending;
  size_t left = length;
  while (left > 0) {
    const ssize_t n = write(terminal->fd_, data, left);
    if (n > 0) {
      data += n;
      left -= static_cast<size_t>(n);
    } else if (!(n < 0 && errno == EINTR)) {
      break;
    }
  }
  tcflush(terminal->fd_, TCIFLUSH);
  tcsetattr(terminal->fd_, TCSANOW, &terminal->original_);
}

void Terminal::Suspend() {
  BlockSignals();
  HandBack();
  UnblockSignals();
  StopProcess();
  // Resumed: the shell's modes are the ones to hand back from now on.
  struct termios modes;
  if (tcgetattr(fd_, &modes) == 0) original_ = modes;
  BlockSignals();
  active_ = EnterRawMode();
  UnblockSignals();
  ReadSize();
  painter_.TakeOver();
}

void Terminal::End(int code) {
  ending_ = true;
  Paint();
  BlockSignals();
  HandBack();
  exit(code);
}

void Terminal::Exit(uint8_t code) {
  End(code);
}

void Terminal::PutCell(ScreenPosition at, Cell cell) {
  SafePoint();
  painter_.Put(at, cell);
}

void Terminal::PlaceCursor(ScreenPosition at) {
  SafePoint();
  painter_.PlaceCursor(at);
}

void Terminal::ShowCursor(bool visible) {
  SafePoint();
  painter_.ShowCursor(visible);
}

void Terminal::Beep() {
  painter_.Beep();
}

void Terminal::Flush() {
  SafePoint();
  Paint();
}

Terminal::Fill Terminal::FillKeys(bool wait) {
  // Keys are read only while the list is up: from its first read until the hand-back,
  // pasted text is marked as such.
  if (!pasteMode_ && WriteAll(PasteModeOn, sizeof PasteModeOn - 1)) pasteMode_ = true;
  bool settle = false;
  for (;;) {
    while (rawLength_ > 0) {
      const DecodedKey key = DecodeKey(raw_, rawLength_, settle);
      if (key.kind == DecodedKey::Kind::Incomplete) break;
      rawLength_ -= key.length;
      memmove(raw_, raw_ + key.length, rawLength_);
      settle = false;
      if (key.kind == DecodedKey::Kind::PasteStart) pasting_ = true;
      if (key.kind == DecodedKey::Kind::PasteEnd) pasting_ = false;
      // Pasted text is dropped whole: not one of its characters acts on the list.
      if (key.kind == DecodedKey::Kind::Keys && !pasting_) {
        for (uint8_t i = 0; i < key.count; ++i) codes_[codeCount_++] = key.codes[i];
        return Fill::Key;
      }
    }
    // A started sequence waits only for the Esc time-out; after it, it is settled.
    // Within a paste only a while: a start marker that no end follows (typed by hand,
    // say) must not leave the list deaf to every key after it.
    const int timeout = rawLength_ > 0 ? EscTimeoutMs : !wait ? 0 : pasting_ ? PasteTimeoutMs : -1;
    struct pollfd ready[2] = {{fd_, POLLIN, 0}, {WakeUpFd(), POLLIN, 0}};
    const int count = poll(ready, 2, timeout);
    if (count < 0) {
      if (errno == EINTR) return Fill::Interrupted;
      End(EndedByHangUp);
    }
    // A signal, even one that came before the wait began: the caller acts on it first.
    if (ready[1].revents & POLLIN) {
      DrainWakeUps();
      return Fill::Interrupted;
    }
    if (count == 0) {
      if (rawLength_ == 0 && pasting_ && wait) {
        pasting_ = false;
        continue;
      }
      if (rawLength_ == 0) return Fill::NoKey;
      settle = true;
      continue;
    }
    const ssize_t n = read(fd_, raw_ + rawLength_, sizeof raw_ - rawLength_);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return Fill::Interrupted;
    // End of file or an error on the terminal: it has gone away, as with a hang-up.
    if (n <= 0) End(EndedByHangUp);
    rawLength_ += static_cast<size_t>(n);
  }
}

bool Terminal::KeyWaiting() {
  for (;;) {
    SafePoint();
    if (codeCount_ > 0) return true;
    const Fill fill = FillKeys(false);
    if (fill == Fill::Interrupted && !BreakSignalled()) continue;
    return fill == Fill::Key;
  }
}

int16_t Terminal::NextKey() {
  for (;;) {
    SafePoint();
    if (BreakSignalled()) return BreakCode;
    if (codeCount_ > 0) {
      const uint8_t code = codes_[0];
      --codeCount_;
      memmove(codes_, codes_ + 1, codeCount_);
      return code;
    }
    // A resize or a resume while waiting redraws at once.
    Paint();
    FillKeys(true);
  }
}

bool Terminal::BreakPending() {
  return BreakSignalled();
}

void Terminal::AcknowledgeBreak() {
  ClearBreakSignal();
  codeCount_ = 0;
  rawLength_ = 0;
  pasting_ = false;
  tcflush(fd_, TCIFLUSH);
}

}  // namespace veskor

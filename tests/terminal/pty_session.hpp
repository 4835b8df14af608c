// Runs the real veskor binary on a pseudo-terminal, as a shell would: in a session whose
// controlling terminal is the pty, in a foreground process group of its own (so Ctrl-C
// and Ctrl-Z from the "keyboard" reach it and a stop really stops it), with standard
// output and error captured apart. Everything it writes to the terminal goes into a
// libvterm screen that the tests inspect cell by cell.
#pragma once

#include <sys/types.h>
#include <termios.h>
#include <vterm.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace veskor::testing {

using namespace std::chrono_literals;

// Generous: the waits end as soon as the awaited output is there.
inline constexpr std::chrono::milliseconds WaitLimit = 10s;

struct SessionOptions {
  int rows = 25;
  int columns = 80;
  std::string folder;                  // working folder of the run
  std::vector<std::string> arguments;  // after the program name
  // Over the test's own: "NAME=value" sets, "NAME" alone removes. The run starts with
  // TERM=xterm-256color and LANG=C.UTF-8, and without LC_* or NO_COLOR from the test's.
  std::vector<std::string> environment;
  bool controllingTerminal = true;  // false: a session with no terminal at all
  // Set to be ignored at the start, as nohup (SIGHUP) or a shell without job control
  // (SIGINT, SIGQUIT, SIGTSTP) leaves them.
  std::vector<int> ignoredSignals = {};
};

inline SessionOptions InFolder(const std::string& folder) {
  SessionOptions options;
  options.folder = folder;
  return options;
}

class PtySession {
 public:
  explicit PtySession(const SessionOptions& options);
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  // Bytes as the terminal sends them for keys.
  void Type(const std::string& bytes);
  void Signal(int signal);
  // The terminal goes away, as when an ssh connection drops: the pty's master closes.
  void HangUp();
  // A new window size: the pty tells the program (SIGWINCH), the screen follows.
  void Resize(int rows, int columns);
  // Writes straight onto the emulated screen, as if the terminal had lost its content.
  void Scribble(const std::string& bytes);

  // Reads output until done() holds; false after the time-out.
  bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = WaitLimit);
  // Waits for the program to stop (Ctrl-Z) or to go on again.
  bool WaitStopped(std::chrono::milliseconds timeout = WaitLimit);
  bool WaitContinued(std::chrono::milliseconds timeout = WaitLimit);
  // The wait status once the program has ended, all its output read; none on time-out.
  std::optional<int> WaitExit(std::chrono::milliseconds timeout = WaitLimit);

  // The emulated screen, 0-based.
  VTermScreenCell CellAt(int row, int column) const;
  std::string RowText(int row) const;  // UTF-8, trailing blanks removed
  std::string ScreenText() const;      // all rows, one per line
  VTermPos Cursor() const;
  bool CursorVisible() const { return cursorVisible_; }
  bool AltScreenUsed() const { return altScreenUsed_; }
  // The pen after the last output: true when no colour or attribute is left set.
  bool PenIsDefault() const;
  int Rows() const { return rows_; }
  int Columns() const { return columns_; }

  // The pty's modes now, and as they were before the program started.
  struct termios Modes() const;
  const struct termios& ModesBefore() const { return modesBefore_; }

  // Every byte the program wrote to the terminal.
  const std::string& TerminalBytes() const { return terminalBytes_; }
  const std::string& Stdout() const { return stdout_; }
  const std::string& Stderr() const { return stderr_; }
  pid_t Pid() const { return pid_; }

 private:
  struct Report {
    char kind;  // 'S' stopped, 'C' continued, 'X' ended
    int status;
  };
  bool Pump(std::chrono::milliseconds slice);  // true when something was read
  void DrainPipes();
  bool Await(char kind, std::chrono::milliseconds timeout);

  int master_ = -1;
  int slave_ = -1;
  int reports_ = -1;  // from the little shell that waits for the program
  int out_ = -1;
  int err_ = -1;
  pid_t shell_ = -1;
  pid_t pid_ = -1;
  std::vector<Report> pending_;
  std::optional<int> exitStatus_;
  std::string terminalBytes_;
  std::string stdout_;
  std::string stderr_;
  struct termios modesBefore_ = {};

  VTerm* vterm_ = nullptr;
  VTermScreen* screen_ = nullptr;
  int rows_;
  int columns_;
  bool cursorVisible_ = true;
  bool altScreenUsed_ = false;
  static int OnTermProp(VTermProp prop, VTermValue* value, void* user);
};

}  // namespace veskor::testing

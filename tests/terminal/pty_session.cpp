/*
 * Runs the program under test on a pseudo-terminal and keeps a libvterm model of what its screen
 * shows. The constructor forks a small shell process, which forks the program and sends first its
 * pid and then its state changes down a pipe. There is no reader thread: terminal output, reports,
 * stdout and stderr are taken in when Pump runs, which the waiting methods do for the test.
 * Screen, cursor and pen queries therefore show the state as of the last Pump, so a test waits for
 * a condition before it looks.
 */
#include "pty_session.hpp"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

extern char** environ;

namespace veskor::testing {

namespace {

void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string(what) + ": " + strerror(errno));
}

// A write may take part of the data: of 5 bytes with 3 accepted, the next round sends the last 2
// from p + 3. An interrupted write is repeated, while any other failure ends the call silently,
// which also keeps it usable after fork.
void WriteAllTo(int fd, const void* data, size_t length) {
  const char* p = static_cast<const char*>(data);
  while (length > 0) {
    const ssize_t n = write(fd, p, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    length -= static_cast<size_t>(n);
  }
}

// Reads what is there without waiting; false at end of file.
bool ReadAvailable(int fd, std::string& into) {
  char buffer[4096];
  for (;;) {
    struct pollfd ready = {fd, POLLIN, 0};
    // No data and a failed poll both count as still open. End of file does not land here: poll
    // then reports the hang-up as an event, and the read below returns 0.
    if (poll(&ready, 1, 0) <= 0) return true;
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    into.append(buffer, static_cast<size_t>(n));
  }
}

// Picks the shortest UTF-8 form by range. U+2502 is below 0x10000 and takes three bytes: 0xE0 | 2,
// 0x80 | 0x14 and 0x80 | 0x02, that is E2 94 82.
void AppendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The little shell: a session of its own with the pty as its terminal, the program in a
// foreground process group of its own, and every change of the program's state reported
// to the test. Only calls that are safe after fork.
[[noreturn]] void RunShell(int slave, bool controllingTerminal, const sigset_t& ignored,
                           const char* folder, char* const* argv, char* const* envp, int reports,
                           int out, int err) {
  // A terminal can become the controlling one only for a session leader that has none yet, so
  // setsid comes before TIOCSCTTY. If that fails, the shell ends without sending a pid, and the
  // constructor's read finds end of file and throws.
  setsid();
  if (controllingTerminal && ioctl(slave, TIOCSCTTY, 0) != 0) _exit(120);
  const pid_t program = fork();
  if (program == 0) {
    setpgid(0, 0);
    if (controllingTerminal) {
      // The new group is still in the background here, and tcsetpgrp from the background raises
      // SIGTTOU, which would stop the program before it starts. The default is restored afterwards
      // because an ignored signal stays ignored across execve.
      signal(SIGTTOU, SIG_IGN);
      tcsetpgrp(slave, getpid());
      signal(SIGTTOU, SIG_DFL);
    }
    if (chdir(folder) != 0) _exit(121);
    // None of the three standard streams is the terminal: input is empty, and output and errors go
    // to pipes. dup2 also clears close-on-exec on the copies, so 1 and 2 survive execve while the
    // original pipe ends do not.
    const int devNull = open("/dev/null", O_RDONLY);
    dup2(devNull, 0);
    dup2(out, 1);
    dup2(err, 2);
    for (int s = 1; s < NSIG; ++s) {
      if (sigismember(&ignored, s) == 1) signal(s, SIG_IGN);
    }
    const struct rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    // The signal mask is inherited through execve, so a signal blocked in the test process would
    // otherwise stay blocked in the program.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(argv[0], argv, envp);
    _exit(127);
  }
  // Only the program is to hear the terminal's hang-up.
  signal(SIGHUP, SIG_IGN);
  // The test sees end of file on these pipes only when no writer is left, so the shell must not
  // keep its own copies. DrainPipes relies on this.
  close(out);
  close(err);
  // Parent and child both set the group, so it exists whichever of them runs first. The pid goes
  // out before any report, since the constructor reads it as raw bytes ahead of the first message.
  setpgid(program, program);
  WriteAllTo(reports, &program, sizeof program);
  for (;;) {
    int status = 0;
    // Without WUNTRACED and WCONTINUED only the end of the program would be reported, and
    // WaitStopped and WaitContinued would never see their 'S' and 'C'.
    const pid_t r = waitpid(program, &status, WUNTRACED | WCONTINUED);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) _exit(122);
    char message[1 + sizeof(int)];
    message[0] = WIFSTOPPED(status) ? 'S' : WIFCONTINUED(status) ? 'C' : 'X';
    memcpy(message + 1, &status, sizeof status);
    WriteAllTo(reports, message, sizeof message);
    if (message[0] == 'X') _exit(0);
  }
}

}  // namespace

PtySession::PtySession(const SessionOptions& options)
    : rows_(options.rows), columns_(options.columns) {
  struct winsize size = {};
  size.ws_row = static_cast<unsigned short>(options.rows);
  size.ws_col = static_cast<unsigned short>(options.columns);
  Check(openpty(&master_, &slave_, nullptr, nullptr, &size) == 0, "openpty");
  // Close-on-exec keeps the program from inheriting these two descriptors; a master copy held
  // there would keep HangUp from hanging up the terminal.
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  fcntl(slave_, F_SETFD, FD_CLOEXEC);
  tcgetattr(slave_, &modesBefore_);

  int reportPipe[2];
  int outPipe[2];
  int errPipe[2];
  Check(pipe2(reportPipe, O_CLOEXEC) == 0 && pipe2(outPipe, O_CLOEXEC) == 0 &&
            pipe2(errPipe, O_CLOEXEC) == 0,
        "pipe");

  // All strings and pointer arrays are built before the fork, as the child may not allocate. argv
  // and envp point into words and variables, which must not change once the pointers are taken.
  std::vector<std::string> words = {VESKOR_BINARY};
  words.insert(words.end(), options.arguments.begin(), options.arguments.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  // What the run sees of its terminal and locale is the test's to say, not the machine's.
  std::vector<std::string> variables;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string variable = *e;
    const std::string name = variable.substr(0, variable.find('='));
    if (name != "TERM" && name != "LANG" && name != "LANGUAGE" && name != "NO_COLOR" &&
        name.rfind("LC_", 0) != 0)
      variables.push_back(variable);
  }
  std::vector<std::string> settings = {"TERM=xterm-256color", "LANG=C.UTF-8"};
  settings.insert(settings.end(), options.environment.begin(), options.environment.end());
  // A later setting replaces an earlier one of the same name, and a bare name just removes the
  // variable: "TERM" in options.environment first erases TERM=xterm-256color and then adds
  // nothing.
  for (const std::string& setting : settings) {
    const std::string name = setting.substr(0, setting.find('='));
    std::erase_if(variables,
                  [&](const std::string& v) { return v.substr(0, v.find('=')) == name; });
    if (setting.find('=') != std::string::npos) variables.push_back(setting);
  }
  std::vector<char*> envp;
  for (std::string& v : variables) envp.push_back(v.data());
  envp.push_back(nullptr);
  const std::string folder = options.folder.empty() ? "." : options.folder;

  sigset_t ignored;
  sigemptyset(&ignored);
  for (int s : options.ignoredSignals) sigaddset(&ignored, s);

  shell_ = fork();
  Check(shell_ >= 0, "fork");
  if (shell_ == 0) {
    // The terminal hangs up when the last copy of the master closes, so the shell gives up its
    // copy before it forks the program.
    close(master_);
    RunShell(slave_, options.controllingTerminal, ignored, folder.c_str(), argv.data(), envp.data(),
             reportPipe[1], outPipe[1], errPipe[1]);
  }
  // With the write ends closed here, end of file on a pipe means that the processes on the other
  // side are done with it.
  close(reportPipe[1]);
  close(outPipe[1]);
  close(errPipe[1]);
  reports_ = reportPipe[0];
  out_ = outPipe[0];
  err_ = errPipe[0];
  struct pollfd ready = {reports_, POLLIN, 0};
  Check(poll(&ready, 1, static_cast<int>(WaitLimit.count())) == 1 &&
            read(reports_, &pid_, sizeof pid_) == static_cast<ssize_t>(sizeof pid_),
        "start of the program");

  vterm_ = vterm_new(rows_, columns_);
  vterm_set_utf8(vterm_, 1);
  screen_ = vterm_obtain_screen(vterm_);
  // Static because libvterm keeps the pointer rather than a copy. The callbacks are set before the
  // reset, so properties the reset sets reach OnTermProp too.
  static const VTermScreenCallbacks callbacks = {nullptr, nullptr, nullptr, &PtySession::OnTermProp,
                                                 nullptr, nullptr, nullptr, nullptr};
  vterm_screen_set_callbacks(screen_, &callbacks, this);
  // Without this libvterm refuses the switch to the alternate screen, and OnTermProp would not
  // hear of it.
  vterm_screen_enable_altscreen(screen_, 1);
  vterm_screen_reset(screen_, 1);
}

PtySession::~PtySession() {
  if (!exitStatus_) {
    kill(pid_, SIGKILL);
    kill(pid_, SIGCONT);
    WaitExit(WaitLimit);
  }
  // The shell ends once it has reported the program's exit, so this wait follows the kill above
  // and leaves no zombie.
  if (shell_ > 0) waitpid(shell_, nullptr, 0);
  for (int fd : {master_, slave_, reports_, out_, err_}) {
    if (fd >= 0) close(fd);
  }
  if (vterm_ != nullptr) vterm_free(vterm_);
}

// cursorVisible_ follows each change, while altScreenUsed_ stays true once set, even after the
// program has gone back to the normal screen.
int PtySession::OnTermProp(VTermProp prop, VTermValue* value, void* user) {
  auto* self = static_cast<PtySession*>(user);
  if (prop == VTERM_PROP_CURSORVISIBLE) self->cursorVisible_ = value->boolean != 0;
  if (prop == VTERM_PROP_ALTSCREEN && value->boolean) self->altScreenUsed_ = true;
  return 1;
}

// The bytes pass through the terminal's line settings like typed keys: byte 3 becomes SIGINT while
// ISIG is on with the usual interrupt character, and plain input otherwise.
void PtySession::Type(const std::string& bytes) {
  WriteAllTo(master_, bytes.data(), bytes.size());
}

void PtySession::Signal(int signal) {
  kill(pid_, signal);
}

void PtySession::HangUp() {
  close(master_);
  // poll skips negative descriptors, so Pump goes on serving the pipes, and the destructor does
  // not close the master twice.
  master_ = -1;
}

void PtySession::Resize(int rows, int columns) {
  rows_ = rows;
  columns_ = columns;
  vterm_set_size(vterm_, rows, columns);
  struct winsize size = {};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  // A changed size makes the kernel send SIGWINCH to the foreground group. The redraw it causes is
  // read by a later Pump, when the model already has the new size.
  ioctl(master_, TIOCSWINSZ, &size);
}

// Changes the model alone: the program does not see these bytes, and they are not added to
// terminalBytes_.
void PtySession::Scribble(const std::string& bytes) {
  vterm_input_write(vterm_, bytes.data(), bytes.size());
}

// Does one round, waiting at most slice for the first event. The result is true when new bytes or
// a report came in; a pipe that merely reached its end is not progress, so WaitExit's loop can
// finish.
bool PtySession::Pump(std::chrono::milliseconds slice) {
  struct pollfd ready[4] = {
      {master_, POLLIN, 0}, {reports_, POLLIN, 0}, {out_, POLLIN, 0}, {err_, POLLIN, 0}};
  if (poll(ready, 4, static_cast<int>(slice.count())) <= 0) return false;
  bool got = false;
  if (ready[0].revents & POLLIN) {
    char buffer[8192];
    const ssize_t n = read(master_, buffer, sizeof buffer);
    if (n > 0) {
      vterm_input_write(vterm_, buffer, static_cast<size_t>(n));
      terminalBytes_.append(buffer, static_cast<size_t>(n));
    }
    got = n > 0;
  }
  if (ready[1].revents & (POLLIN | POLLHUP)) {
    char message[1 + sizeof(int)];
    // A message is 5 bytes with a 4-byte int and is sent by one write, small enough for a pipe to
    // deliver whole. Reading exactly that size takes one report per round.
    const ssize_t n = read(reports_, message, sizeof message);
    if (n == static_cast<ssize_t>(sizeof message)) {
      Report report{message[0], 0};
      memcpy(&report.status, message + 1, sizeof(int));
      pending_.push_back(report);
      got = true;
    } else if (n == 0) {
      close(reports_);
      // A pipe at its end stays ready, so leaving it in the set would make every later poll return
      // at once.
      reports_ = -1;
    }
  }
  for (int* fd : {&out_, &err_}) {
    const struct pollfd& r = ready[fd == &out_ ? 2 : 3];
    if (!(r.revents & (POLLIN | POLLHUP))) continue;
    const size_t before = (fd == &out_ ? stdout_ : stderr_).size();
    if (!ReadAvailable(*fd, fd == &out_ ? stdout_ : stderr_)) {
      close(*fd);
      *fd = -1;
    }
    got = got || (fd == &out_ ? stdout_ : stderr_).size() > before;
  }
  return got;
}

// The condition is tested before the first Pump, so one that already holds succeeds even with a
// zero timeout. Slices of at most 100 ms let it notice changes that bring no output: a quiet 250
// ms wait runs as about 100, 100 and 50.
bool PtySession::WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (done()) return true;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    Pump(std::min(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now),
                  std::chrono::milliseconds(100)));
  }
}

// Takes the first report that is of this kind or an exit, and leaves those before it pending. With
// S and C pending, waiting for 'C' removes C and keeps S for a later WaitStopped. An exit met
// while waiting for another kind is recorded in exitStatus_ and gives false.
bool PtySession::Await(char kind, std::chrono::milliseconds timeout) {
  bool seen = false;
  WaitFor(
      [&] {
        for (auto it = pending_.begin(); it != pending_.end(); ++it) {
          if (it->kind == kind || it->kind == 'X') {
            seen = it->kind == kind;
            if (it->kind == 'X') exitStatus_ = it->status;
            pending_.erase(it);
            return true;
          }
        }
        return false;
      },
      timeout);
  return seen;
}

bool PtySession::WaitStopped(std::chrono::milliseconds timeout) {
  return !exitStatus_ && Await('S', timeout);
}

bool PtySession::WaitContinued(std::chrono::milliseconds timeout) {
  return !exitStatus_ && Await('C', timeout);
}

// Gives the raw wait status, to be read with WIFEXITED and its kin: exit code 3 arrives as 768. It
// is nullopt on a timeout, and later calls return the stored status again.
std::optional<int> PtySession::WaitExit(std::chrono::milliseconds timeout) {
  if (!exitStatus_) Await('X', timeout);
  if (!exitStatus_) return std::nullopt;
  // The program is gone; what it wrote may still be on its way through the pty.
  while (Pump(std::chrono::milliseconds(30))) {
  }
  DrainPipes();
  return exitStatus_;
}

void PtySession::DrainPipes() {
  for (int* fd : {&out_, &err_}) {
    std::string& into = fd == &out_ ? stdout_ : stderr_;
    while (*fd >= 0) {
      struct pollfd ready = {*fd, POLLIN, 0};
      // Pump's loop stops at the first 30 ms of silence, whereas this waits for end of file. The
      // limit covers a process that outlives the program and still holds the pipe.
      if (poll(&ready, 1, static_cast<int>(WaitLimit.count())) <= 0) break;
      if (!ReadAvailable(*fd, into)) {
        close(*fd);
        *fd = -1;
      }
    }
  }
}

// Row and column count from 0. Outside the screen libvterm leaves the cell zeroed, which RowText
// shows as a blank.
VTermScreenCell PtySession::CellAt(int row, int column) const {
  VTermScreenCell cell = {};
  vterm_screen_get_cell(screen_, VTermPos{row, column}, &cell);
  return cell;
}

std::string PtySession::RowText(int row) const {
  std::string text;
  for (int c = 0; c < columns_; ++c) {
    const uint32_t ch = CellAt(row, c).chars[0];
    AppendUtf8(text, ch == 0 ? ' ' : ch);
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  // The text is UTF-8, so its size can exceed the number of columns, and a byte offset in it is
  // not a column.
  return text;
}

std::string PtySession::ScreenText() const {
  std::string text;
  // Blank rows stay as empty lines and the last row also ends in a newline, so the line number
  // matches the screen row.
  for (int r = 0; r < rows_; ++r) text += RowText(r) + "\n";
  return text;
}

VTermPos PtySession::Cursor() const {
  VTermPos position = {};
  vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &position);
  return position;
}

// The pen is what the next printed character would get, not the look of any cell, so this tells
// whether the program put its colours and attributes back.
bool PtySession::PenIsDefault() const {
  VTermState* state = vterm_obtain_state(vterm_);
  VTermValue value;
  vterm_state_get_penattr(state, VTERM_ATTR_FOREGROUND, &value);
  // value is a union that each query overwrites, so a colour is judged before the next one is
  // fetched.
  const bool foreground = VTERM_COLOR_IS_DEFAULT_FG(&value.color);
  vterm_state_get_penattr(state, VTERM_ATTR_BACKGROUND, &value);
  const bool background = VTERM_COLOR_IS_DEFAULT_BG(&value.color);
  bool plain = true;
  for (VTermAttr attr :
       {VTERM_ATTR_BOLD, VTERM_ATTR_BLINK, VTERM_ATTR_REVERSE, VTERM_ATTR_ITALIC}) {
    vterm_state_get_penattr(state, attr, &value);
    plain = plain && value.boolean == 0;
  }
  return foreground && background && plain;
}

struct termios PtySession::Modes() const {
  struct termios modes = {};
  // The settings belong to the terminal, not to a descriptor, so the slave held here shows what
  // the program set, and still does after it has exited.
  tcgetattr(slave_, &modes);
  return modes;
}

}  // namespace veskor::testing

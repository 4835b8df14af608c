#include "signals.hpp"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stddef.h>
#include <unistd.h>

namespace veskor {

namespace {

volatile sig_atomic_t breakSignal = 0;
volatile sig_atomic_t endSignal = 0;
volatile sig_atomic_t stopSignal = 0;
volatile sig_atomic_t continueSignal = 0;
volatile sig_atomic_t resizeSignal = 0;
void (*volatile restoreHook)() = nullptr;

constexpr int NotedSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT, SIGWINCH};
constexpr int CrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};

// Room for the crash handler even when the stack itself has overflowed.
alignas(16) char alternateStack[64 * 1024];

bool tstpHandled = false;
int wakeUp[2] = {-1, -1};

void OnNotedSignal(int signal) {
  const int savedErrno = errno;
  if (wakeUp[1] >= 0) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t ignored = write(wakeUp[1], &byte, 1);  // full: already awake
  }
  errno = savedErrno;
  switch (signal) {
    case SIGINT:
      breakSignal = 1;
      break;
    case SIGTERM:
    case SIGHUP:
    case SIGQUIT:
      if (endSignal == 0) endSignal = signal;
      break;
    case SIGTSTP:
      stopSignal = 1;
      break;
    case SIGCONT:
      continueSignal = 1;
      break;
    case SIGWINCH:
      resizeSignal = 1;
      break;
    default:
      break;
  }
}

void OnCrashSignal(int signal) {
  void (*restore)() = restoreHook;
  if (restore != nullptr) restore();
  // The handler was reset on entry: the signal, raised again, ends the process as it
  // would have without us (a core dump where one is wanted).
  raise(signal);
}

bool WasIgnored(int signal) {
  struct sigaction old;
  return sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN;
}

void Install(int signal, void (*handler)(int), int flags) {
  struct sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;  // no SA_RESTART: a blocked read returns EINTR
  sigaction(signal, &action, nullptr);
}

sigset_t NotedSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : NotedSignals) sigaddset(&set, s);
  return set;
}

bool Take(volatile sig_atomic_t& flag) {
  if (flag == 0) return false;
  flag = 0;
  return true;
}

}  // namespace

void InstallSignalHandlers(void (*restore)()) {
  restoreHook = restore;
  if (wakeUp[0] < 0 && pipe2(wakeUp, O_NONBLOCK | O_CLOEXEC) != 0) wakeUp[0] = wakeUp[1] = -1;
  stack_t stack = {};
  stack.ss_sp = alternateStack;
  stack.ss_size = sizeof alternateStack;
  sigaltstack(&stack, nullptr);
  for (int s : CrashSignals) Install(s, OnCrashSignal, SA_RESETHAND | SA_ONSTACK);
  for (int s : NotedSignals) {
    // Not SIGCONT or SIGWINCH: only the ones a parent may have set aside on purpose.
    if (s != SIGCONT && s != SIGWINCH && WasIgnored(s)) continue;
    Install(s, OnNotedSignal, 0);
    if (s == SIGTSTP) tstpHandled = true;
  }
}

int WakeUpFd() {
  return wakeUp[0];
}

void DrainWakeUps() {
  char bytes[64];
  while (wakeUp[0] >= 0 && read(wakeUp[0], bytes, sizeof bytes) > 0) {
  }
}

bool BreakSignalled() {
  return breakSignal != 0;
}
void ClearBreakSignal() {
  breakSignal = 0;
}
int EndSignal() {
  return endSignal;
}
bool TakeStopSignal() {
  return Take(stopSignal);
}
bool TakeContinueSignal() {
  return Take(continueSignal);
}
bool TakeResizeSignal() {
  return Take(resizeSignal);
}

void StopProcess() {
  Install(SIGTSTP, SIG_DFL, 0);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(SIGTSTP);  // the default action stops the process here, until SIGCONT
  if (tstpHandled) Install(SIGTSTP, OnNotedSignal, 0);
}

void BlockSignals() {
  const sigset_t set = NotedSet();
  sigprocmask(SIG_BLOCK, &set, nullptr);
}

void UnblockSignals() {
  const sigset_t set = NotedSet();
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

}  // namespace veskor

// The signals of a terminal run. Their handlers only note what arrived; the terminal
// acts on it at its next safe point (a screen write or a key read), so that nothing is
// cut off in the middle, least of all a save. Only the crash signals act at once: they
// hand the terminal back through an async-signal-safe hook and die as they would have.
#pragma once

namespace veskor {

// Installs every handler. restore runs inside the crash handlers and must be
// async-signal-safe and idempotent. Signals that were ignored at the start (nohup, a
// background job) stay ignored. No handler restarts an interrupted call, so that a key
// read wakes up.
void InstallSignalHandlers(void (*restore)());

// Readable whenever one of the signals above has arrived since the last DrainWakeUps,
// so that a wait on the terminal wakes up even for a signal that came just before it.
int WakeUpFd();
void DrainWakeUps();

// Ctrl-C (SIGINT): the console's Ctrl-Break.
bool BreakSignalled();
void ClearBreakSignal();

// SIGTERM, SIGHUP or SIGQUIT, whichever came first; 0 for none.
int EndSignal();

// Ctrl-Z (SIGTSTP), SIGCONT and SIGWINCH, each cleared by taking it.
bool TakeStopSignal();
bool TakeContinueSignal();
bool TakeResizeSignal();

// Stops the process as Ctrl-Z does by default; returns once it is continued.
void StopProcess();

// Holds back the signals above (not the crash signals) while the terminal is handed
// back, and lets them through again.
void BlockSignals();
void UnblockSignals();

}  // namespace veskor

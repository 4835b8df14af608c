// Signals at the configuration screen and during the save, Ctrl-Z and resuming, crash
// signals: each run hands the terminal back, and the driver is the old or the new one.
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>

#include <string>

#include "support/keys.hpp"
#include "terminal_fixture.hpp"

namespace veskor::testing {
namespace {

bool ShowsScreen(PtySession& session, const Screen& screen) {
  const bool same = session.WaitFor([&] { return ScreenDifferences(session, screen).empty(); });
  EXPECT_TRUE(same) << ScreenDifferences(session, screen);
  return same;
}

struct SignalCase {
  const char* what;
  int signal;
  const char* typed;  // sent from the keyboard instead, when not null
  int exitCode;
};

TEST(TerminalSignals, AtTheScreenEachEndsTheRunAndChangesNothing) {
  const SignalCase cases[] = {
      {"SIGINT", SIGINT, nullptr, 255},
      {"SIGTERM", SIGTERM, nullptr, 128 + SIGTERM},
      {"SIGHUP", SIGHUP, nullptr, 128 + SIGHUP},
      {"SIGQUIT", SIGQUIT, nullptr, 128 + SIGQUIT},
      {"Ctrl-\\ (SIGQUIT from the terminal)", 0, "\x1c", 128 + SIGQUIT},
  };
  for (const SignalCase& c : cases) {
    SCOPED_TRACE(c.what);
    DriverFolder driver(tools::SampleLayout());
    PtySession session(InFolder(driver.folder.path()));
    const Screen screen = MemoryScreen(driver.driver.bytes);
    ASSERT_TRUE(ShowsScreen(session, screen));
    if (c.typed != nullptr) {
      session.Type(c.typed);
    } else {
      session.Signal(c.signal);
    }
    EXPECT_TRUE(EndedWith(session.WaitExit(), c.exitCode));
    EXPECT_EQ(driver.OnDisk(), driver.driver.bytes);
    ExpectHandedBack(session);
    // The screen stays as the run left it, above the handed-back cursor.
    EXPECT_NE(session.ScreenText().find("Previous choice:  1"), std::string::npos);
  }
}

// The signal arrives at each step of the save (see signal_on_save.cpp): the save goes on
// to its end and "Saved!" is shown before the signal ends the run as it always does.
TEST(TerminalSignals, DuringTheSaveTheSaveCompletesAndTheRunEndsAfterIt) {
  const SignalCase cases[] = {
      {"SIGINT", SIGINT, nullptr, 255},
      {"SIGTERM", SIGTERM, nullptr, 128 + SIGTERM},
      {"SIGHUP", SIGHUP, nullptr, 128 + SIGHUP},
  };
  for (const char* step : {"open", "write", "flush", "close"}) {
    for (const SignalCase& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " at the save's " + step);
      DriverFolder driver(tools::SampleLayout());
      SessionOptions options = InFolder(driver.folder.path());
      options.environment = {std::string("LD_PRELOAD=") + VESKOR_SAVE_SIGNAL_SHIM,
                             "VESKOR_TEST_SAVE_SIGNAL=" + std::to_string(c.signal),
                             std::string("VESKOR_TEST_SAVE_STEP=") + step,
                             "ASAN_OPTIONS=verify_asan_link_order=0"};
      PtySession session(options);
      ASSERT_TRUE(ShowsScreen(session, MemoryScreen(driver.driver.bytes)));
      session.Type("\x1b[B\r");
      EXPECT_TRUE(EndedWith(session.WaitExit(), c.exitCode)) << "the signal came during the save";
      EXPECT_EQ(driver.OnDisk(), driver.SavedWith(2)) << "a save is never cut short";
      const std::string shown = session.ScreenText();
      EXPECT_NE(shown.find("Saving IPX...Saved!"), std::string::npos) << shown;
      if (c.signal == SIGINT) {
        EXPECT_NE(shown.find("^C"), std::string::npos) << shown;
      }
      ExpectHandedBack(session);
    }
  }
}

TEST(TerminalSignals, EachCtrlZHandsTheTerminalBackAndEachResumeRedrawsAll) {
  DriverFolder driver(tools::SampleLayout());
  PtySession session(InFolder(driver.folder.path()));
  ASSERT_TRUE(ShowsScreen(session, MemoryScreen(driver.driver.bytes)));

  // Twice: the second stop must find the run as ready for it as the first did.
  const Screen afterMoves[] = {
      MemoryScreen(driver.driver.bytes, {keys::Esc, keys::Down}),
      MemoryScreen(driver.driver.bytes, {keys::Esc, keys::Down, keys::Esc, keys::Down})};
  Screen shown = MemoryScreen(driver.driver.bytes);
  for (int stop = 0; stop < 2; ++stop) {
    SCOPED_TRACE(stop == 0 ? "first Ctrl-Z" : "second Ctrl-Z");
    session.Type("\x1a");  // Ctrl-Z
    ASSERT_TRUE(session.WaitStopped());
    EXPECT_TRUE(session.WaitFor([&] { return session.CursorVisible() && session.PenIsDefault(); }));
    EXPECT_FALSE(InRawMode(session));
    EXPECT_EQ(session.Modes().c_lflag, session.ModesBefore().c_lflag);

    // Meanwhile the shell wrote over the screen; resuming draws all of it again.
    session.Scribble("\x1b[0m\x1b[2J\x1b[1;1H$ jobs\r\n[1]+  Stopped  veskor\r\n$ fg\r\n");
    session.Signal(SIGCONT);
    ASSERT_TRUE(session.WaitContinued());
    ASSERT_TRUE(ShowsScreen(session, shown));
    EXPECT_TRUE(InRawMode(session));
    EXPECT_FALSE(session.CursorVisible());

    // And the run goes on where it was.
    session.Type("\x1b[B");
    shown = afterMoves[stop];
    ASSERT_TRUE(ShowsScreen(session, shown));
  }
  session.Type("\r");
  EXPECT_TRUE(EndedWith(session.WaitExit(), 0));
  EXPECT_EQ(driver.OnDisk(), driver.SavedWith(3));
  ExpectHandedBack(session);
}

// A signal that the parent set to be ignored, as a shell without job control leaves
// SIGINT, SIGQUIT and SIGTSTP, stays ignored: its key neither ends nor stops the run.
TEST(TerminalSignals, ASignalIgnoredAtTheStartStaysIgnored) {
  const SignalCase cases[] = {
      {"Ctrl-C with SIGINT ignored", SIGINT, "\x03", 0},
      {"Ctrl-\\ with SIGQUIT ignored", SIGQUIT, "\x1c", 0},
      {"Ctrl-Z with SIGTSTP ignored", SIGTSTP, "\x1a", 0},
  };
  for (const SignalCase& c : cases) {
    SCOPED_TRACE(c.what);
    DriverFolder driver(tools::SampleLayout());
    SessionOptions options = InFolder(driver.folder.path());
    options.ignoredSignals = {c.signal};
    PtySession session(options);
    ASSERT_TRUE(ShowsScreen(session, MemoryScreen(driver.driver.bytes)));
    session.Type(c.typed);
    session.Type("\x1b[B");
    ASSERT_TRUE(ShowsScreen(session, MemoryScreen(driver.driver.bytes, {keys::Esc, keys::Down})));
    session.Type("\r");
    EXPECT_TRUE(EndedWith(session.WaitExit(), c.exitCode));
    EXPECT_EQ(driver.OnDisk(), driver.SavedWith(2));
    ExpectHandedBack(session);
  }
}

TEST(TerminalSignals, ATerminalThatGoesAwayEndsTheRunAsAHangUp) {
  // Also under nohup, where no SIGHUP comes: the key read finds the terminal gone and the
  // run ends instead of spinning on it.
  for (bool ignoreHangUp : {false, true}) {
    SCOPED_TRACE(ignoreHangUp ? "SIGHUP ignored" : "SIGHUP handled");
    DriverFolder driver(tools::SampleLayout());
    SessionOptions options = InFolder(driver.folder.path());
    if (ignoreHangUp) options.ignoredSignals = {SIGHUP};
    PtySession session(options);
    ASSERT_TRUE(ShowsScreen(session, MemoryScreen(driver.driver.bytes)));
    session.HangUp();
    EXPECT_TRUE(EndedWith(session.WaitExit(), 128 + SIGHUP));
    EXPECT_EQ(driver.OnDisk(), driver.driver.bytes);
    EXPECT_EQ(session.Stdout(), "");
  }
}

TEST(TerminalSignals, ACrashSignalHandsTheTerminalBackAndEndsTheProcessByIt) {
  for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
    SCOPED_TRACE(strsignal(signal));
    DriverFolder driver(tools::SampleLayout());
    PtySession session(InFolder(driver.folder.path()));
    ASSERT_TRUE(ShowsScreen(session, MemoryScreen(driver.driver.bytes)));
    session.Signal(signal);
    const std::optional<int> status = session.WaitExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == signal) << *status;
    EXPECT_EQ(driver.OnDisk(), driver.driver.bytes);
    ExpectHandedBack(session);
  }
}

}  // namespace
}  // namespace veskor::testing

// Signals at the configuration screen and during the save, Ctrl-Z and resuming, crash
// signals: each run hands the terminal back, and the driver is the old or the new one.
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "support/keys.hpp"
#include "support/table_test.hpp"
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

class ScreenSignalTest : public ::testing::TestWithParam<SignalCase> {};

TEST_P(ScreenSignalTest, EndsTheRunAndChangesNothing) {
  const SignalCase& c = GetParam();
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

// At the screen, each ends the run.
INSTANTIATE_TEST_SUITE_P(AtTheScreen, ScreenSignalTest,
                         ::testing::Values(SignalCase{"SIGINT", SIGINT, nullptr, 255},
                                           SignalCase{"SIGTERM", SIGTERM, nullptr, 128 + SIGTERM},
                                           SignalCase{"SIGHUP", SIGHUP, nullptr, 128 + SIGHUP},
                                           SignalCase{"SIGQUIT", SIGQUIT, nullptr, 128 + SIGQUIT},
                                           // Ctrl-\ sends SIGQUIT from the terminal.
                                           SignalCase{"CtrlBackslash", 0, "\x1c", 128 + SIGQUIT}),
                         NamedByWhat());

// The signal arrives at each step of the save (see signal_on_save.cpp): the save goes on
// to its end and "Saved!" is shown before the signal ends the run as it always does.
struct SaveSignalCase {
  std::string what;
  int signal;
  const char* step;  // the save's step the signal arrives at
  int exitCode;
};

std::vector<SaveSignalCase> SaveSignalCases() {
  const SignalCase signals[] = {
      {"SIGINT", SIGINT, nullptr, 255},
      {"SIGTERM", SIGTERM, nullptr, 128 + SIGTERM},
      {"SIGHUP", SIGHUP, nullptr, 128 + SIGHUP},
  };
  std::vector<SaveSignalCase> cases;
  for (const char* step : {"open", "write", "flush", "close"}) {
    for (const SignalCase& c : signals) {
      cases.push_back(
          {std::string(c.what) + "At" + static_cast<char>(step[0] - 'a' + 'A') + (step + 1),
           c.signal, step, c.exitCode});
    }
  }
  return cases;
}

class SaveSignalTest : public ::testing::TestWithParam<SaveSignalCase> {};

TEST_P(SaveSignalTest, TheSaveCompletesAndTheRunEndsAfterIt) {
  const SaveSignalCase& c = GetParam();
  DriverFolder driver(tools::SampleLayout());
  SessionOptions options = InFolder(driver.folder.path());
  options.environment = {std::string("LD_PRELOAD=") + VESKOR_SAVE_SIGNAL_SHIM,
                         "VESKOR_TEST_SAVE_SIGNAL=" + std::to_string(c.signal),
                         std::string("VESKOR_TEST_SAVE_STEP=") + c.step,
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

INSTANTIATE_TEST_SUITE_P(DuringTheSave, SaveSignalTest, ::testing::ValuesIn(SaveSignalCases()),
                         NamedByWhat());

// Without a terminal nothing catches the signals: one that comes during the save waits
// until it is done, the log gets the screen with "Saved!", and then the signal ends the
// process as it would have.
TEST(TerminalSignals, WithoutATerminalASignalDuringTheSaveWaitsForItsEnd) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    DriverFolder driver(tools::SampleLayout());
    SessionOptions options = InFolder(driver.folder.path());
    options.arguments = {"2"};
    options.controllingTerminal = false;
    options.environment = {std::string("LD_PRELOAD=") + VESKOR_SAVE_SIGNAL_SHIM,
                           "VESKOR_TEST_SAVE_SIGNAL=" + std::to_string(signal),
                           "ASAN_OPTIONS=verify_asan_link_order=0"};
    PtySession session(options);
    const std::optional<int> status = session.WaitExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == signal) << *status;
    EXPECT_EQ(driver.OnDisk(), driver.SavedWith(2));
    EXPECT_NE(session.Stderr().find("Saving IPX...Saved!"), std::string::npos) << session.Stderr();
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
class IgnoredSignalTest : public ::testing::TestWithParam<SignalCase> {};

TEST_P(IgnoredSignalTest, StaysIgnored) {
  const SignalCase& c = GetParam();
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

INSTANTIATE_TEST_SUITE_P(
    IgnoredAtTheStart, IgnoredSignalTest,
    ::testing::Values(SignalCase{"CtrlCWithSigintIgnored", SIGINT, "\x03", 0},
                      SignalCase{"CtrlBackslashWithSigquitIgnored", SIGQUIT, "\x1c", 0},
                      SignalCase{"CtrlZWithSigtstpIgnored", SIGTSTP, "\x1a", 0}),
    NamedByWhat());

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

/*
 * Runs programs as child processes, collecting standard output and standard error through two
 * pipes until both end or the time limit passes, then turns the wait status into an exit code.
 * Runs of veskor and of the tools both go through RunBinary, the tools by way of env. The last two
 * functions only handle text: they split a null-separated list and build the lines expected for
 * left-out drivers.
 */
#include "support/host_run.hpp"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace veskor::testing {

namespace {

double Now() {
  // The monotonic clock keeps a change of the system time from moving the deadline.
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

}  // namespace

BinaryRun RunVeskor(const std::string& folder, const std::vector<std::string>& arguments,
                    bool asUnprivileged, int limitSeconds) {
  return RunBinary(VESKOR_BINARY, folder, arguments, asUnprivileged, limitSeconds);
}

BinaryRun RunBinary(const std::string& program, const std::string& folder,
                    const std::vector<std::string>& arguments, bool asUnprivileged,
                    int limitSeconds) {
  BinaryRun run;
  int out[2];
  int err[2];
  // Close-on-exec drops the pipes' original descriptors at execv; the copies dup2 makes on 1 and 2
  // lack the flag and stay open.
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return run;
  std::vector<std::string> words = {program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // These pointers lead into the strings of words, which must not change from here until execv.
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  const pid_t pid = fork();
  if (pid == 0) {
    // A session of its own: no controlling terminal, so the run is headless.
    setsid();
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    // The child reports a failed set-up by its exit code: 126 for the folder, 125 for the change
    // of user, 127 for the program itself. _exit leaves the parent's copied stdio buffers
    // unwritten.
    if (chdir(folder.c_str()) != 0) _exit(126);
    if (asUnprivileged && RunningAsRoot()) {
      // The order matters: once setuid has given up root, the groups can no longer be changed.
      if (setgroups(0, nullptr) != 0 || setgid(Nobody) != 0 || setuid(Nobody) != 0) _exit(125);
    }
    execv(argv[0], argv.data());
    _exit(127);
  }
  // With a write end still open here, the reads below would never meet the end of the pipe.
  close(out[1]);
  close(err[1]);
  const double deadline = Now() + limitSeconds;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  int open = 2;
  while (open > 0) {
    const double left = deadline - Now();
    if (left <= 0) {
      run.timedOut = true;
      kill(pid, SIGKILL);
      break;
    }
    // Rounded up, so that with 0.4 ms left poll waits 1 ms instead of spinning on a zero timeout.
    if (poll(fds, 2, static_cast<int>(left * 1000) + 1) < 0 && errno != EINTR) break;
    for (pollfd& fd : fds) {
      if (fd.fd < 0 || fd.revents == 0) continue;
      char buffer[4096];
      const ssize_t n = read(fd.fd, buffer, sizeof buffer);
      if (n <= 0) {
        // poll skips a negative descriptor, so a finished pipe no longer wakes the loop.
        fd.fd = -1;
        --open;
        continue;
      }
      (fd.fd == out[0] ? run.output : run.screen).append(buffer, static_cast<size_t>(n));
    }
  }
  close(out[0]);
  close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!run.timedOut && WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  return run;
}

BinaryRun RunTool(const std::string& tool, const std::string& folder,
                  const std::vector<std::string>& arguments) {
  std::string path = tool;
  const char* searched = getenv("PATH");
  const std::string folders = std::string(searched != nullptr ? searched : "") + ":/usr/sbin:/sbin";
  for (size_t from = 0; from <= folders.size();) {
    size_t colon = folders.find(':', from);
    if (colon == std::string::npos) colon = folders.size();
    const std::string candidate = folders.substr(from, colon - from) + "/" + tool;
    // An empty entry, where colon equals from, is passed over. When no folder has the tool, path
    // stays the bare name and env does the looking up.
    if (colon > from && access(candidate.c_str(), X_OK) == 0) {
      path = candidate;
      break;
    }
    from = colon + 1;
  }
  // env takes leading NAME=value words as settings for the command, so this process's own
  // environment stays unchanged.
  std::vector<std::string> words = {"MTOOLS_SKIP_CHECK=1", path};
  words.insert(words.end(), arguments.begin(), arguments.end());
  return RunBinary("/usr/bin/env", folder, words);
}

void MustRunTool(const std::string& tool, const std::string& folder,
                 const std::vector<std::string>& arguments) {
  const BinaryRun run = RunTool(tool, folder, arguments);
  // A failed ASSERT returns from this function only; the calling test carries on unless it checks
  // for the failure itself.
  ASSERT_EQ(run.exitCode, 0) << tool << ": " << run.screen << run.output;
}

std::vector<std::string> NullFields(const std::string& list) {
  std::vector<std::string> fields;
  for (size_t at = 0; at < list.size();) {
    const size_t end = list.find('\0', at);
    // Without a final null, end is npos and substr stops at the end of the list. A closing null
    // adds no empty field: "a", null, "b", null gives two fields.
    fields.push_back(list.substr(at, end - at));
    at = end == std::string::npos ? list.size() : end + 1;
  }
  return fields;
}

std::string LeftOutLines(const std::vector<std::string>& named) {
  std::string lines;
  for (const std::string& where : named) {
    lines += "veskor: " + where +
             (where.size() > 255
                  ? ": a driver, not listed: its path is longer than the 255 characters a run "
                    "takes; search from a folder nearer to it, or move it\n"
                  : ": a driver, not listed: a run cannot name it, since it would add .COM to a "
                    "name that does not end in a three-letter extension; rename it so that it "
                    "ends in one such as .COM\n");
  }
  if (named.size() == 1) lines += "veskor: 1 driver not listed: a run cannot name it (see above)\n";
  if (named.size() > 1) {
    lines += "veskor: " + std::to_string(named.size()) +
             " drivers not listed: a run cannot name them (see above)\n";
  }
  return lines;
}

}  // namespace veskor::testing

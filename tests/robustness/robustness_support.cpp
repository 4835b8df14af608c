/*
 * Runs a test body in a forked child that has first entered a private mount namespace, and carries
 * the body's verdict back to the parent over a pipe. The child sends one tagged message: S and a
 * reason when the namespace was refused, R and the body's own text otherwise. The parent reads to
 * the end of the pipe, reaps the child and turns the tag into either skipped or the returned
 * complaint.
 */
#include "robustness_support.hpp"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace veskor::robustness {

namespace {

bool WriteText(const char* path, const std::string& text) {
  const int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  return ok;
}

// In the child: a mount namespace whose mounts stay invisible to the rest of the system.
std::string EnterMountNamespace() {
  if (geteuid() == 0) {
    if (unshare(CLONE_NEWNS) != 0) return std::string("unshare(CLONE_NEWNS): ") + strerror(errno);
  } else {
    // Both ids are taken before unshare, as they read as the overflow id in a new user namespace
    // that has no maps yet.
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
      return std::string("unshare(CLONE_NEWUSER | CLONE_NEWNS): ") + strerror(errno);
    }
    // The order matters: without privilege, the kernel accepts gid_map only once setgroups is
    // denied.
    if (!WriteText("/proc/self/setgroups", "deny") ||
        !WriteText("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !WriteText("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
      return "cannot map the user into the new user namespace";
    }
  }
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return std::string("making the mounts private: ") + strerror(errno);
  }
  return "";
}

}  // namespace

std::string InMountNamespace(const std::function<std::string()>& body, std::string& skipped) {
  skipped.clear();
  int channel[2];
  if (pipe2(channel, O_CLOEXEC) != 0) return "pipe failed";
  const pid_t pid = fork();
  if (pid == 0) {
    close(channel[0]);
    std::string message;
    const std::string refused = EnterMountNamespace();
    if (!refused.empty()) {
      message = "S" + refused;
    } else {
      // An exception that got past here would leave the child running on in the parent's test
      // code.
      try {
        message = "R" + body();
      } catch (...) {
        message = "Rthe body threw";
      }
    }
    const ssize_t ignored = write(channel[1], message.data(), message.size());
    (void)ignored;
    _exit(0);
  }
  // While the parent held a write end itself, the read loop would never see the end of the pipe.
  close(channel[1]);
  std::string message;
  char buffer[4096];
  ssize_t n;
  while ((n = read(channel[0], buffer, sizeof buffer)) > 0)
    message.append(buffer, static_cast<size_t>(n));
  close(channel[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // Even a body that returned "" sends its R, so no bytes at all mean that the child ended before
  // its write.
  if (message.empty()) return "the child in the mount namespace died";
  if (message[0] == 'S') {
    skipped = message.substr(1);
    return "";
  }
  return message.substr(1);
}

}  // namespace veskor::robustness

// Shared pieces of the robustness suite: the screens that the save's failures must leave,
// scratch folders on real disks, the real `veskor` binary run without a terminal, and a
// private mount namespace for file systems that a test makes full or read-only.
#pragma once

#include <stdint.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace veskor::robustness {

// Screens as trimmed rows, as testing::TrimmedRows gives them.
using Rows = std::vector<std::string>;

// The banner rows at the top of every run.
Rows Banner();
// The usage block from its "Usage:" row to its closing blank row.
Rows Usage();
// What ReportError writes after "ERROR: " for a class.
std::string ErrorText(int16_t status);
// Pads rows to the 25 of the screen, or keeps the last 25 where a run scrolled.
Rows OnScreen(Rows rows);
Rows Concat(std::initializer_list<Rows> parts);

std::vector<uint8_t> ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);

// A scratch folder that everyone may enter, removed with all it holds.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& under = "/tmp");
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

struct BinaryRun {
  int exitCode = -1;  // -1: killed by a signal or by the time limit
  bool timedOut = false;
  std::string screen;  // the final screen's text, as the run wrote it to standard error
  std::string output;  // anything on standard output (there should be nothing)
};

// Runs the real program in folder with arguments, in a session of its own (so it has no
// controlling terminal and runs headless), stdin from /dev/null, killed after a limit.
// With asUnprivileged, as the user nobody when the tests run as root.
BinaryRun RunVeskor(const std::string& folder, const std::vector<std::string>& arguments,
                    bool asUnprivileged = false, int limitSeconds = 20);

bool RunningAsRoot();

// Runs body in a child process with a mount namespace of its own, where it may mount
// file systems. Returns "" when the body returned "", the body's complaint otherwise;
// sets skipped (with the reason) where the system allows no such namespace.
std::string InMountNamespace(const std::function<std::string()>& body, std::string& skipped);

}  // namespace veskor::robustness

// Real files and the real program, for the suites that test on a real disk: reading and
// writing whole files, scratch folders, and the `veskor` binary run without a terminal.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace veskor::testing {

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

}  // namespace veskor::testing

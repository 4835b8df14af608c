// Real files for the suites that test on a real disk: whole files read and written, scratch
// folders to hold them, and the user nobody for the runs that root's rights would spoil.
#pragma once

#include <stdint.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace veskor::testing {

// The whole file; empty when it cannot be read.
std::vector<uint8_t> ReadBytes(const std::string& path);
// Replaces the file's content with bytes, creating it if need be.
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);

// Root may write any file, so a run that must meet a read-only file runs as nobody, whose
// user and group number this is, when the tests run as root.
inline constexpr uid_t Nobody = 65534;
bool RunningAsRoot();

// A scratch folder under /tmp that everyone may enter (runs as nobody use it too),
// removed with all it holds.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The working folder is path for this object's lifetime, then the one before again.
class WorkingFolder {
 public:
  explicit WorkingFolder(const std::string& path);
  ~WorkingFolder();
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;

 private:
  std::string before_;
};

}  // namespace veskor::testing

// The real program, for the suites that test on a real disk: the `veskor` binary run
// without a terminal, in a folder made with the scratch folders of support/files.hpp.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "support/files.hpp"

namespace veskor::testing {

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
                    bool asUnprivileged = false, int limitSeconds = 120);

// The same for any other program of the build, by its path.
BinaryRun RunBinary(const std::string& program, const std::string& folder,
                    const std::vector<std::string>& arguments, bool asUnprivileged = false,
                    int limitSeconds = 120);

// One of Debian's own tools that make the tests' disk images (mkfs.fat, sfdisk, the
// mtools), found on PATH or in the system folders, run the same way; the mtools without
// their check of the disk geometry, which images of any size fail.
BinaryRun RunTool(const std::string& tool, const std::string& folder,
                  const std::vector<std::string>& arguments);
// The same for a step that has to work: the test fails unless the tool ends with 0.
void MustRunTool(const std::string& tool, const std::string& folder,
                 const std::vector<std::string>& arguments);

// The fields of a --find --null list, in order.
std::vector<std::string> NullFields(const std::string& list);

// What --find tells on standard error of the drivers it leaves out since no run can name
// them, each given as the line names it (an image's lead included): one of more than 255
// characters is too long, any other lacks a three-letter extension.
std::string LeftOutLines(const std::vector<std::string>& named);

}  // namespace veskor::testing

// Shared pieces of the robustness suite: the error texts that failures must show, and a
// private mount namespace for file systems that a test makes full or read-only.
#pragma once

#include <stdint.h>

#include <functional>
#include <string>

#include "support/expected_rows.hpp"
#include "support/host_run.hpp"

namespace veskor::robustness {

using testing::AsWritten;
using testing::Banner;
using testing::BinaryRun;
using testing::Concat;
using testing::ReadBytes;
using testing::Rows;
using testing::RunningAsRoot;
using testing::RunVeskor;
using testing::ScratchFolder;
using testing::Screenful;
using testing::Usage;
using testing::WorkingFolder;
using testing::WriteBytes;

// Runs body in a child process with a mount namespace of its own, where it may mount
// file systems. Returns "" when the body returned "", the body's complaint otherwise;
// sets skipped (with the reason) where the system allows no such namespace.
std::string InMountNamespace(const std::function<std::string()>& body, std::string& skipped);

}  // namespace veskor::robustness

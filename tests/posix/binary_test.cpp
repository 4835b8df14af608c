// The real veskor program with no terminal, on drivers in a scratch folder: a choice on
// the command line changes exactly the one byte, and every abort leaves the file alone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "driver_builder.hpp"

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

struct Outcome {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Runs veskor in folder in a session of its own, so it has no terminal to open.
Outcome RunVeskor(const fs::path& folder, const std::vector<std::string>& arguments) {
  const fs::path outPath = folder / ".stdout";
  const fs::path errPath = folder / ".stderr";
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    if (chdir(folder.c_str()) != 0) _exit(120);
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    std::vector<char*> argv = {const_cast<char*>(VESKOR_BINARY)};
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(VESKOR_BINARY, argv.data());
    _exit(121);
  }
  Outcome outcome;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      ADD_FAILURE() << "veskor did not end";
      return outcome;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  outcome.out = ReadText(outPath);
  outcome.err = ReadText(errPath);
  fs::remove(outPath);
  fs::remove(errPath);
  return outcome;
}

class VeskorBinary : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/veskor-bin-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(VeskorBinary, ChoiceOnTheCommandLineChangesExactlyTheOneByte) {
  veskor::tools::DriverLayout layout = veskor::tools::SampleLayout();
  layout.descriptions.resize(16, "IRQ 7, I/O Base 2A0h");
  const veskor::tools::BuiltDriver driver = veskor::tools::BuildDriver(layout);
  for (int n = 0; n < 16; ++n) {
    WriteFile(dir_ / "IPX.COM", driver.bytes);
    const Outcome outcome = RunVeskor(dir_, {std::to_string(n)});
    EXPECT_EQ(outcome.exitCode, 0) << n;
    EXPECT_EQ(outcome.out, "") << "nothing goes to standard output";
    EXPECT_NE(outcome.err.find("Saving IPX...Saved!"), std::string::npos) << outcome.err;
    std::vector<uint8_t> expected = driver.bytes;
    expected[driver.choiceOffset()] = static_cast<uint8_t>(n);
    EXPECT_EQ(ReadFile(dir_ / "IPX.COM"), expected) << n;
  }
}

TEST_F(VeskorBinary, EveryAbortLeavesTheFileAsItWas) {
  using veskor::tools::BuildDriver;
  using veskor::tools::DriverLayout;
  DriverLayout single = veskor::tools::SampleLayout();
  single.descriptions.resize(1);
  DriverLayout large = veskor::tools::SampleLayout();
  large.padTo = 61440;
  std::vector<uint8_t> notADriver(4000, 0x90);

  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
    std::vector<std::string> arguments;
    const char* shown;
  } cases[] = {
      {"usage", BuildDriver(veskor::tools::SampleLayout()).bytes, {"?"}, "Usage: VESKOR"},
      {"missing", {}, {"NOPE.COM"}, "Checking: NOPE.COM = ERROR: Path not found"},
      {"single", BuildDriver(single).bytes, {"0"}, "has only one configuration"},
      {"not a driver", notADriver, {"1"}, "This IPX isn't for one of these cards!!!"},
      {"too large", BuildDriver(large).bytes, {"1"}, "This IPX is too large for VESKOR 1.2!!!"},
      {"no keyboard", BuildDriver(veskor::tools::SampleLayout()).bytes, {}, "Press [ESC] to"},
  };
  for (const auto& c : cases) {
    fs::remove(dir_ / "IPX.COM");
    if (!c.bytes.empty() || std::string(c.what) != "missing") WriteFile(dir_ / "IPX.COM", c.bytes);
    const std::vector<uint8_t> before = ReadFile(dir_ / "IPX.COM");
    const Outcome outcome = RunVeskor(dir_, c.arguments);
    EXPECT_EQ(outcome.exitCode, 0) << c.what;
    EXPECT_EQ(outcome.out, "") << c.what;
    EXPECT_NE(outcome.err.find(c.shown), std::string::npos) << c.what << "\n" << outcome.err;
    EXPECT_EQ(ReadFile(dir_ / "IPX.COM"), before) << c.what;
  }
}

}  // namespace

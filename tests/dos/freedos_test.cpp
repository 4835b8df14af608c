// VESKOR.COM on a real DOS kernel: the FreeDOS boot floppy (tests/dos/freedos/) booted in
// QEMU with no display, one boot per test, against the host build's in-memory run, as the
// DOSBox suite does.
//
// Each test boots a copy of the floppy that mtools has put the programs and the scenario's
// files on, and drives it through QEMU's human monitor on a unix socket: the text screen
// and the BIOS data are read from guest memory (pmemsave), commands and keys are typed
// on the emulated keyboard (sendkey). Every wait polls the screen until what it waits
// for is there. After QEMU has ended, mtools takes the dumps and the files off the copy.
//
// The shared scenarios run as in DOSBox: a batch file puts their keys into the BIOS
// buffer (KEYS.COM), runs VESKOR.COM, notes the exit code and dumps the screen, the BIOS
// data and the interrupt vectors (SCRDUMP.COM). Then DOS must go on as if nothing had
// happened: nothing printed after the program but the prompt, and the next command
// arrives whole. The FreeDOS suite adds what only a real kernel and keyboard show:
// Ctrl-Break from the keyboard, a write-protected floppy, an empty drive, DOS versions
// set in CONFIG.SYS.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dos_scenarios.hpp"
#include "support/files.hpp"
#include "support/table_test.hpp"

namespace veskor::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Generous for a loaded 2-core machine that boots several guests at once; a wait ends as
// soon as what it waits for is there.
constexpr int BootSeconds = 120;
constexpr int WaitSeconds = 90;

// Runs a program with arguments (no shell); its standard output, or nullopt when it
// failed. Standard error goes to log.
std::optional<std::string> RunTool(const std::vector<std::string>& argv, const fs::path& log) {
  int out[2];
  if (pipe(out) != 0) return std::nullopt;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    const int err = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (err >= 0) dup2(err, 2);
    close(out[0]);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(out[1]);
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = read(out[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return std::nullopt;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return text;
}

// A line of a batch file or CONFIG.SYS as DOS writes them.
std::string DosLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

Bytes BytesOf(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

// The row of a screen (0-based) as text, trailing blanks removed.
std::string RowText(const Bytes& screen, int row) {
  std::string line;
  for (int column = 0; column < ScreenColumns; ++column) {
    const size_t at = static_cast<size_t>((row * ScreenColumns + column) * 2);
    line.push_back(at < screen.size() ? static_cast<char>(screen[at]) : '?');
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

// QEMU's human monitor on a unix socket: one command, its answer up to the next prompt.
class Monitor {
 public:
  ~Monitor() {
    if (fd_ >= 0) close(fd_);
  }
  bool Connect(const fs::path& socketPath, const std::function<bool()>& alive) {
    const auto until = Clock::now() + std::chrono::seconds(BootSeconds);
    while (Clock::now() < until && alive()) {
      fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
      if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        return ReadAnswer().has_value();
      }
      close(fd_);
      fd_ = -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  // The answer, or nullopt when QEMU has gone.
  std::optional<std::string> Command(const std::string& command) {
    const std::string line = command + "\n";
    if (fd_ < 0 || write(fd_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
      return std::nullopt;
    }
    return ReadAnswer();
  }

 private:
  std::optional<std::string> ReadAnswer() {
    static const std::string Prompt = "(qemu) ";
    std::string answer;
    char buffer[4096];
    while (answer.size() < Prompt.size() ||
           answer.compare(answer.size() - Prompt.size(), Prompt.size(), Prompt) != 0) {
      const ssize_t n = read(fd_, buffer, sizeof buffer);
      if (n <= 0) return std::nullopt;
      answer.append(buffer, static_cast<size_t>(n));
    }
    return answer;
  }
  int fd_ = -1;
};

// The BIOS data area's bytes, as offsets from 0040:0000.
constexpr uint32_t BiosDataAddress = 0x400;
constexpr int CursorColumn = 0x50;  // of page 0; each page has its own, two bytes on
constexpr int CursorRow = 0x51;
constexpr int ActivePage = 0x62;
constexpr int VideoMode = 0x49;
constexpr int RegenStart = 0x4E;
constexpr int KeyboardTail = 0x1C;

// The prompt FreeCOM shows on the boot floppy's drive.
const std::string Prompt = "A:\\>";

// What drive B: holds in a session.
enum class DriveB { None, Empty, WriteProtected };

// One boot of a copy of the floppy, in a scratch folder of its own.
class FreeDosSession {
 public:
  explicit FreeDosSession(const std::string& name) : work_(fs::path(VESKOR_DOS_SCRATCH) / name) {
    fs::remove_all(work_);
    fs::create_directories(work_);
    fs::copy_file(VESKOR_FREEDOS_IMAGE, Image(), fs::copy_options::overwrite_existing);
    fs::permissions(Image(), fs::perms::owner_read | fs::perms::owner_write);
    system_ = Listing(Image());
    // No "cls", no questions: the prompt comes up at once.
    WriteText("AUTOEXEC.BAT", DosLines({"@ECHO OFF"}));
  }
  ~FreeDosSession() { PowerOff(); }
  FreeDosSession(const FreeDosSession&) = delete;
  FreeDosSession& operator=(const FreeDosSession&) = delete;

  fs::path Image() const { return work_ / "A.IMG"; }
  fs::path ImageB() const { return work_ / "B.IMG"; }
  const fs::path& work() const { return work_; }

  // Puts a file on an image by its DOS name ("NET\IPX.COM", "A:\NET\IPX.COM"), making
  // the folders it lies in.
  void Put(const std::string& dosName, const Bytes& bytes, bool readOnly = false,
           const fs::path& image = {}) {
    const fs::path on = image.empty() ? Image() : image;
    const fs::path path = PathOnDrive(dosName, on == Image() ? 'A' : 'B');
    fs::path folder;
    for (const fs::path& part : path.parent_path()) {
      folder /= part;
      Tool({"mmd", "-D", "s", "-i", on.string(), "::/" + folder.generic_string()});
    }
    const fs::path local = work_ / "put.tmp";
    WriteBytes(local, bytes);
    Tool({"mcopy", "-o", "-i", on.string(), local.string(), "::/" + path.generic_string()});
    if (readOnly) Tool({"mattrib", "-i", on.string(), "+r", "::/" + path.generic_string()});
    fs::remove(local);
  }
  void WriteText(const std::string& name, const std::string& text) { Put(name, BytesOf(text)); }
  void Install(const std::string& program) {
    const fs::path from =
        program == "VESKOR.COM" ? fs::path(VESKOR_COM) : fs::path(VESKOR_DOS_HELPERS) / program;
    Put(program, ReadBytes(from));
    installed_.insert(program);
  }
  // The version the kernel reports ("3.10"), set in CONFIG.SYS before its other lines.
  void SetDosVersion(const std::string& version) {
    const std::optional<std::string> config =
        Tool({"mtype", "-i", Image().string(), "::/CONFIG.SYS"});
    WriteText("CONFIG.SYS", "VERSION=" + version + "\r\n" + config.value_or(""));
  }
  // A hard disk for drive C:, in QEMU's format for it ("raw", "qcow2").
  void AttachHardDisk(const fs::path& image, const std::string& format) {
    hardDisk_ = "file=" + image.string() + ",if=ide,index=0,media=disk,format=" + format;
  }
  // An empty 1.44 MB floppy for drive B:.
  void MakeFloppyB() { Tool({"mformat", "-C", "-f", "1440", "-i", ImageB().string(), "::"}); }

  // Starts QEMU and waits for the first prompt.
  bool Boot(DriveB driveB = DriveB::None) {
    std::vector<std::string> argv = {
        VESKOR_QEMU, "-display",
        "none",      "-vga",
        "std",       "-net",
        "none",      "-serial",
        "none",      "-parallel",
        "none",      "-m",
        "16",        "-boot",
        "a",         "-no-reboot",
        "-monitor",  "unix:" + (socketFolder_ / "monitor") + ",server=on,wait=off",
        "-drive",    "file=" + Image().string() + ",if=floppy,index=0,format=raw"};
    if (driveB == DriveB::WriteProtected) {
      argv.insert(argv.end(), {"-drive", "file=" + ImageB().string() +
                                             ",if=floppy,index=1,format=raw,readonly=on"});
    } else if (driveB == DriveB::Empty) {
      // A 1.44 MB drive with no disk in it.
      argv.insert(argv.end(), {"-drive", "if=floppy,index=1", "-global", "isa-fdc.fdtypeB=144"});
    }
    if (!hardDisk_.empty()) argv.insert(argv.end(), {"-drive", hardDisk_});
    const fs::path log = work_ / "qemu.log";
    pid_ = fork();
    if (pid_ == 0) {
      // QEMU ends with the test, even when CTest's time-out kills it.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (out >= 0) {
        dup2(out, 1);
        dup2(out, 2);
      }
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execv(args[0], args.data());
      _exit(127);
    }
    if (pid_ < 0) return false;
    if (!monitor_.Connect(socketFolder_ / "monitor", [this] { return Running(); })) return false;
    return WaitForPrompt(BootSeconds);
  }

  bool Running() {
    if (pid_ <= 0) return false;
    int status;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    return true;
  }

  // Ends QEMU (its floppy writes are on the image once it has ended).
  void PowerOff() {
    if (pid_ <= 0) return;
    monitor_.Command("quit");
    // A loaded machine may take long to end it; killed early, it could lose what the guest
    // wrote last, which the test then reads from the image.
    const auto until = Clock::now() + std::chrono::seconds(WaitSeconds);
    while (Clock::now() < until && Running()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (Running()) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }

  // Guest memory from a physical address; empty when QEMU has gone.
  Bytes Memory(uint32_t address, uint32_t size) {
    const fs::path file = socketFolder_ / "memory";
    fs::remove(file);
    if (!monitor_.Command("pmemsave " + std::to_string(address) + " " + std::to_string(size) +
                          " \"" + file.string() + "\"")) {
      return {};
    }
    return ReadBytes(file);
  }
  Bytes Bios() { return Memory(BiosDataAddress, 256); }
  // The text screen where the BIOS says it is (the active page, B000h in mode 7).
  Bytes Screen() {
    const Bytes bios = Bios();
    if (bios.size() != 256) return {};
    const uint32_t start = static_cast<uint32_t>(bios[RegenStart] | bios[RegenStart + 1] << 8);
    return Memory((bios[VideoMode] == 7 ? 0xB0000 : 0xB8000) + start, 4000);
  }

  // Polls until condition holds on the screen and the BIOS data; false after seconds.
  bool WaitUntil(const std::function<bool(const Bytes& screen, const Bytes& bios)>& condition,
                 int seconds = WaitSeconds) {
    const auto until = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < until && Running()) {
      const Bytes bios = Bios();
      const Bytes screen = Screen();
      if (screen.size() == 4000 && condition(screen, bios)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  // The prompt on the cursor's row, the cursor just after it: DOS waits for a command.
  static bool AtPrompt(const Bytes& screen, const Bytes& bios) {
    return bios[CursorColumn + 2 * bios[ActivePage]] == Prompt.size() &&
           RowText(screen, CursorRowOf(bios)).rfind(Prompt, 0) == 0;
  }
  // The cursor's row on the active page.
  static int CursorRowOf(const Bytes& bios) { return bios[CursorRow + 2 * bios[ActivePage]]; }
  bool WaitForPrompt(int seconds = WaitSeconds) { return WaitUntil(AtPrompt, seconds); }

  // Presses one key by its QEMU name ("ret", "shift-h", "ctrl-pause") and, unless told
  // otherwise, waits until the BIOS has put it into its keyboard buffer.
  bool Press(const std::string& key, bool intoBuffer = true) {
    const Bytes before = Bios();
    if (before.size() != 256 || !monitor_.Command("sendkey " + key)) return false;
    if (!intoBuffer) return true;
    const auto until = Clock::now() + std::chrono::seconds(WaitSeconds);
    while (Clock::now() < until) {
      const Bytes now = Bios();
      if (now.size() != 256) return false;
      if (now[KeyboardTail] != before[KeyboardTail]) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }
  // Presses key at the moment the screen shows cells: the guest is stopped while each
  // screen is read, and goes on just before the key is sent (QEMU drops the keys of a
  // stopped guest).
  bool PressWhenScreenIs(const Bytes& cells, const std::string& key) {
    const auto until = Clock::now() + std::chrono::seconds(WaitSeconds);
    while (Clock::now() < until && Running()) {
      if (!monitor_.Command("stop")) return false;
      const bool there = Screen() == cells;
      if (!monitor_.Command("cont")) return false;
      if (there) return monitor_.Command("sendkey " + key).has_value();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  // Types text on the keyboard, '\r' as Enter.
  bool Type(const std::string& text) {
    for (char c : text) {
      if (!Press(KeyName(c))) return false;
    }
    return true;
  }

  // The files after QEMU has ended: the scenario's, by their place on the drive, without
  // the system's and the test's own; the dumps; the exit code noted.
  DosResult Collect() {
    PowerOff();
    const fs::path out = work_ / "files";
    fs::remove_all(out);
    fs::create_directories(out);
    Tool({"mcopy", "-s", "-n", "-i", Image().string(), "::/*", out.string()});
    DosResult result = ReadDumps(out);
    const std::set<std::string> readOnly = ReadOnlyFiles(Image());
    for (const auto& entry : fs::recursive_directory_iterator(out)) {
      if (!entry.is_regular_file()) continue;
      const fs::path relative = fs::relative(entry.path(), out);
      const std::string name = relative.generic_string();
      if (system_.count(name) > 0 || IsTestFile(name) || installed_.count(name) > 0 ||
          name == "AUTOEXEC.BAT" || name == "CONFIG.SYS" || name == "RUN.BAT") {
        continue;
      }
      result.files[relative] = ReadBytes(entry.path());
      if (readOnly.count(name) > 0) result.readOnly.insert(relative);
    }
    return result;
  }

  // The files of another image, by their place on it, after QEMU has ended.
  std::map<fs::path, Bytes> FilesOf(const fs::path& image) {
    PowerOff();
    const fs::path out = work_ / "files-of";
    fs::remove_all(out);
    fs::create_directories(out);
    Tool({"mcopy", "-s", "-n", "-i", image.string(), "::/*", out.string()});
    std::map<fs::path, Bytes> files;
    for (const auto& entry : fs::recursive_directory_iterator(out)) {
      if (entry.is_regular_file()) files[fs::relative(entry.path(), out)] = ReadBytes(entry.path());
    }
    return files;
  }

  // Files on an image by their place on it ("NET/IPX.COM").
  std::set<std::string> Listing(const fs::path& image) {
    std::set<std::string> names;
    std::istringstream lines(
        Tool({"mdir", "-/", "-b", "-a", "-i", image.string(), "::/"}).value_or(""));
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("::/", 0) == 0) names.insert(line.substr(3));
    }
    return names;
  }

  std::string Log() const {
    const Bytes log = ReadBytes(work_ / "qemu.log");
    return std::string(log.begin(), log.end());
  }

 private:
  std::optional<std::string> Tool(const std::vector<std::string>& argv) {
    const std::optional<std::string> out = RunTool(argv, work_ / "mtools.log");
    EXPECT_TRUE(out.has_value()) << argv[0] << " failed; see " << (work_ / "mtools.log");
    return out;
  }
  std::set<std::string> ReadOnlyFiles(const fs::path& image) {
    std::set<std::string> names;
    std::istringstream lines(Tool({"mattrib", "-/", "-i", image.string(), "::/"}).value_or(""));
    for (std::string line; std::getline(lines, line);) {
      const size_t at = line.find("::/");
      if (at != std::string::npos && line.substr(0, at).find('R') != std::string::npos) {
        names.insert(line.substr(at + 3));
      }
    }
    return names;
  }
  static std::string KeyName(char c) {
    switch (c) {
      case '\r':
        return "ret";
      case ' ':
        return "spc";
      case '\\':
        return "backslash";
      case '.':
        return "dot";
      case ':':
        return "shift-semicolon";
      case '?':
        return "shift-slash";
      case '/':
        return "slash";
      case '>':
        return "shift-dot";
      default:
        if (c >= 'A' && c <= 'Z')
          return "shift-" + std::string(1, static_cast<char>(c - 'A' + 'a'));
        return std::string(1, c);
    }
  }

  fs::path work_;
  ScratchFolder socketFolder_;  // a unix socket's path must be short
  Monitor monitor_;
  pid_t pid_ = -1;
  std::string hardDisk_;             // QEMU's -drive for drive C:, if any
  std::set<std::string> system_;     // the boot floppy's own files
  std::set<std::string> installed_;  // the programs put on it
};

// The QEMU name of a BIOS key word's key.
std::string QemuKey(uint16_t key) {
  static const std::map<uint16_t, std::string> Names = {
      {Enter, "ret"},
      {Esc, "esc"},
      {Up, "up"},
      {Down, "down"},
      {Left, "left"},
      {Home, "home"},
      {End, "end"},
      {PgUp, "pgup"},
      {PgDn, "pgdn"},
      {F1, "f1"},
      {CtrlC, "ctrl-c"},
      {LetterH, "shift-h"},
      {LetterX, "x"},
      // Ctrl with Pause is the Break key: the keyboard sends E0 46.
      {CtrlBreak, "ctrl-pause"},
  };
  const auto found = Names.find(key);
  return found == Names.end() ? "" : found->second;
}

// After the program: DOS shows its prompt and nothing else, where the program left the
// cursor (every end leaves it at a row's start), over what stood there; every other cell
// stays as the program left it.
void ExpectCleanPrompt(const Bytes& left, const Bytes& leftBios, const Bytes& atPrompt,
                       int promptRow) {
  ASSERT_EQ(left.size(), 4000u);
  ASSERT_EQ(atPrompt.size(), 4000u);
  ASSERT_EQ(leftBios.size(), 192u);
  // SCRDUMP.COM's dump starts at 0040:0040.
  Bytes bios(0x40, 0);
  bios.insert(bios.end(), leftBios.begin(), leftBios.end());
  ASSERT_EQ(bios[CursorColumn + 2 * bios[ActivePage]], 0) << "the program's cursor column";
  ASSERT_EQ(promptRow, FreeDosSession::CursorRowOf(bios)) << "the prompt's row\nat the prompt:\n"
                                                          << ScreenText(atPrompt);
  Bytes wanted = left;
  for (size_t i = 0; i < Prompt.size(); ++i) {
    wanted[static_cast<size_t>(promptRow * ScreenColumns) * 2 + i * 2] =
        static_cast<uint8_t>(Prompt[i]);
  }
  EXPECT_TRUE(atPrompt == wanted) << "DOS wrote more than its prompt: "
                                  << FirstDifference(atPrompt, wanted) << "\nat the prompt:\n"
                                  << ScreenText(atPrompt);
}

// A row of the screen that holds the command typed at the prompt, whole, with its output
// on the next row; -1 when there is none.
int CommandRow(const Bytes& screen, const std::string& command, const std::string& output) {
  for (int r = 0; r + 1 < ScreenRows; ++r) {
    if (RowText(screen, r).rfind(Prompt + command, 0) == 0 && RowText(screen, r + 1) == output) {
      return r;
    }
  }
  return -1;
}

// One run on FreeDOS: a scenario on drive A:, with what the kernel's machine adds.
struct FreeDosRun {
  std::string what;
  Scenario scenario;  // on drive A:; its files on B: go onto the floppy in drive B:
  // The file request of a kind, the first or the last one, that fails on the host with a
  // code, as DOS's disk in drive B: makes it fail.
  struct Failure {
    MemoryFiles::Request request;
    bool last;
    uint16_t code;
  };
  std::optional<Failure> hostFailure = std::nullopt;
  // Keys typed on the keyboard once the program waits for the first one, instead of put
  // into the BIOS buffer before it starts; Ctrl-Break or Ctrl-C is the last key typed.
  bool typed = false;
  // Ctrl-Break pressed while the program opens this file.
  std::string breakAtOpen = "";
  DriveB driveB = DriveB::None;
  // The command typed at the prompt after the run, and the row of output it gives.
  std::string command = "ECHO HELLO";
  std::string output = "HELLO";
};

void PrintTo(const FreeDosRun& run, std::ostream* out) {
  *out << run.what;
}

// The file on drive B: that tells whether DOS still reads that drive after a run.
const std::string HelloOnB = "B:\\HELLO.TXT";
const std::string HelloText = "HELLO FROM B";

void RunOnFreeDos(const FreeDosRun& run) {
  const Scenario& scenario = run.scenario;
  ASSERT_LE(scenario.keys.size(), 15u) << "the BIOS keyboard buffer holds 15 keys";
  HostSetup setup{.breakAtOpen = run.breakAtOpen};
  if (run.hostFailure) {
    // Numbered as in a run without the failure, which makes the same requests up to it.
    const HostResult dry = RunOnHost(scenario);
    int number = 0;
    for (size_t i = 0; i < dry.requests.size(); ++i) {
      if (dry.requests[i].request != run.hostFailure->request) continue;
      if (number == 0 || run.hostFailure->last) number = static_cast<int>(i + 1);
    }
    if (number > 0) {
      setup.faults.push_back({.request = number, .code = run.hostFailure->code, .count = {}});
    }
    ASSERT_EQ(setup.faults.size(), 1u) << "the host run makes no such request";
  }
  const HostResult host = RunOnHost(scenario, setup);
  ASSERT_FALSE(host.run.outOfKeys) << "the scenario's keys do not finish the run";

  FreeDosSession session(run.what);
  for (const char* program : {"VESKOR.COM", "KEYS.COM", "SCRDUMP.COM"}) session.Install(program);
  if (scenario.commitCalls >= 0) session.Install("NOCOMMIT.COM");
  if (run.driveB == DriveB::WriteProtected) {
    session.MakeFloppyB();
    session.Put(HelloOnB, BytesOf(HelloText + "\r\n"), false, session.ImageB());
  }
  for (const auto& [name, bytes] : scenario.files) {
    const bool onB = name.rfind("B:", 0) == 0;
    session.Put(name, bytes, scenario.readOnly.count(name) > 0,
                onB ? session.ImageB() : fs::path());
  }
  const Bytes imageB = run.driveB == DriveB::WriteProtected ? ReadBytes(session.ImageB()) : Bytes();
  if (!scenario.dosVersion.empty()) {
    std::string version = scenario.dosVersion;
    std::replace(version.begin(), version.end(), ' ', '.');
    session.SetDosVersion(version);
  }
  std::vector<std::string> lines = {"@ECHO OFF"};
  // A key the program leaves in the buffer would reach DOS's prompt after it.
  const std::vector<uint16_t> stuffed =
      run.typed ? std::vector<uint16_t>{} : KeysRead(scenario, host);
  for (const std::string& line : ScenarioBatch(scenario, scenario.videoMode, stuffed)) {
    lines.push_back(line);
  }
  session.WriteText("RUN.BAT", DosLines(lines));

  ASSERT_TRUE(session.Boot(run.driveB)) << "FreeDOS did not come up\n" << session.Log();
  ASSERT_TRUE(session.Type("RUN\r"));
  if (!run.breakAtOpen.empty()) {
    ASSERT_EQ(host.screenAtBreak.size(), 4000u) << "the host run never opens " << run.breakAtOpen;
    ASSERT_TRUE(session.PressWhenScreenIs(host.screenAtBreak, "ctrl-pause"))
        << "the program never stood where it opens " << run.breakAtOpen << "\n"
        << ScreenText(session.Screen());
  }
  if (run.typed) {
    // The host's screen when its first key read finds no key: the program waits.
    Scenario keyless = scenario;
    keyless.keys.clear();
    const HostResult waiting = RunOnHost(keyless, setup);
    ASSERT_TRUE(waiting.run.outOfKeys);
    const Bytes list = CellsOf(waiting.run.screen);
    ASSERT_TRUE(session.WaitUntil([&](const Bytes& screen, const Bytes&) {
      return screen == list;
    })) << "the program never waited for a key\n"
        << ScreenText(session.Screen());
    for (uint16_t key : scenario.keys) {
      const bool ends = key == CtrlBreak || key == CtrlC;
      // The BIOS empties its buffer for Ctrl-Break: there is no key to wait for there.
      ASSERT_FALSE(QemuKey(key).empty()) << "no QEMU name for key " << Hex(key, 4);
      ASSERT_TRUE(session.Press(QemuKey(key), key != CtrlBreak)) << "key " << Hex(key, 4);
      if (ends) break;
    }
  }
  ASSERT_TRUE(session.WaitForPrompt()) << "no prompt after the run (waiting for a key?)\n"
                                       << ScreenText(session.Screen());
  const Bytes atPrompt = session.Screen();
  const int promptRow = FreeDosSession::CursorRowOf(session.Bios());
  ASSERT_TRUE(session.Type(run.command + "\r"));
  const bool answered = session.WaitUntil([&](const Bytes& screen, const Bytes& bios) {
    return FreeDosSession::AtPrompt(screen, bios) &&
           CommandRow(screen, run.command, run.output) >= 0;
  });
  const Bytes afterCommand = session.Screen();

  const DosResult dos = session.Collect();
  EXPECT_TRUE(ReadBytes(session.work() / "files" / "KEYS.TXT").empty())
      << "KEYS.COM could not put the keys";
  ExpectSameAsHost(dos, host, scenario, scenario.videoMode == 7 ? 7 : 3, 'A');
  ExpectCleanPrompt(dos.screen, dos.bios, atPrompt, promptRow);
  EXPECT_TRUE(answered) << "the command typed at the prompt did not arrive whole, or gave "
                           "no \""
                        << run.output << "\"\n"
                        << ScreenText(afterCommand);
  if (run.driveB == DriveB::WriteProtected) {
    // FreeDOS buffers the write and meets the protection only at the commit or the close;
    // the disk took nothing, and the screen says so.
    const std::vector<std::string> told = TrimmedRows(host.run.screen);
    EXPECT_EQ(told[0], "ERROR: Drive not ready, or write protected");
    EXPECT_TRUE(std::find(told.begin(), told.end(), "IPX NOT reconfigured!!!") != told.end())
        << ::testing::PrintToString(told);
    EXPECT_TRUE(ReadBytes(session.ImageB()) == imageB) << "the write-protected floppy changed";
    // The driver as it was: whatever the program sent, the disk took none of it.
    std::map<fs::path, Bytes> onB = FilesOnDrive(scenario.files, 'B');
    onB[PathOnDrive(HelloOnB, 'B')] = BytesOf(HelloText + "\r\n");
    EXPECT_TRUE(session.FilesOf(session.ImageB()) == onB) << "drive B:'s files are not the host's";
  }
}

// The scenarios as on DOSBox's VGA, on drive A:.
class FreeDosScenario : public ::testing::TestWithParam<Scenario> {};

TEST_P(FreeDosScenario, MatchesTheHostRun) {
  const Scenario scenario = OnDrive(GetParam(), 'A');
  RunOnFreeDos(FreeDosRun{.what = scenario.what, .scenario = scenario});
}

INSTANTIATE_TEST_SUITE_P(FreeDos, FreeDosScenario, ::testing::ValuesIn(Scenarios()), NamedByWhat());

// What only a real kernel and keyboard show.
class FreeDosKernel : public ::testing::TestWithParam<FreeDosRun> {};

TEST_P(FreeDosKernel, MatchesTheHostRun) {
  RunOnFreeDos(GetParam());
}

std::vector<FreeDosRun> KernelRuns() {
  const Files driver = {{"IPX.COM", Sample()}};
  const Files driverOnB = {{"B:\\IPX.COM", Sample()}};
  return {
      // Keys typed while the list waits, each one as the program reads it.
      {.what = "TypedMovesAndEnter",
       .scenario = {.what = "", .keys = {Down, Down, End, Up, PgUp, Down, Enter}, .files = driver},
       .typed = true},
      {.what = "TypedEscape",
       .scenario = {.what = "", .keys = {Down, Esc}, .files = driver},
       .typed = true},
      // Ctrl-Break from the keyboard: the BIOS sets its break flag, which DOS must not
      // find still set once the program has ended.
      {.what = "CtrlBreakInTheList",
       .scenario = {.what = "", .keys = {Down, CtrlBreak}, .files = driver},
       .typed = true},
      {.what = "CtrlCInTheList",
       .scenario = {.what = "", .keys = {Down, CtrlC}, .files = driver},
       .typed = true},
      // While the empty drive is tried: the break is taken at the row's next character.
      {.what = "CtrlBreakWhileChecking",
       .scenario = {.what = "", .arguments = {"B:\\", "3"}, .files = driver},
       .hostFailure = {{MemoryFiles::Request::Open, false, 152}},
       .breakAtOpen = "B:\\IPX.COM",
       .driveB = DriveB::Empty},
      // A drive without a disk fails the probe at once, and the default is tried.
      {.what = "EmptyDriveThenDefault",
       .scenario = {.what = "", .arguments = {"B:\\", "3"}, .files = driver},
       .hostFailure = {{MemoryFiles::Request::Open, false, 152}},
       .driveB = DriveB::Empty},
      // A write-protected floppy: the save fails (at the commit, where FreeDOS finds the
      // protection) with no question from DOS, and DOS reads the drive afterwards as before.
      {.what = "WriteProtectedChoice",
       .scenario = {.what = "", .arguments = {"B:\\", "2"}, .files = driverOnB},
       .hostFailure = {{MemoryFiles::Request::Close, true, 150}},
       .driveB = DriveB::WriteProtected,
       .command = "TYPE " + HelloOnB,
       .output = HelloText},
      {.what = "WriteProtectedList",
       .scenario = {.what = "", .arguments = {"B:\\"}, .keys = {Enter}, .files = driverOnB},
       .hostFailure = {{MemoryFiles::Request::Close, true, 150}},
       .typed = true,
       .driveB = DriveB::WriteProtected,
       .command = "TYPE " + HelloOnB,
       .output = HelloText},
  };
}

INSTANTIATE_TEST_SUITE_P(FreeDos, FreeDosKernel, ::testing::ValuesIn(KernelRuns()), NamedByWhat());

// Before DOS 3.1 (the kernel's VERSION= in CONFIG.SYS) the program only says why and
// ends with exit code 1, before it touches anything: typed at the prompt, it leaves the
// screen, the video mode, the cursor's shape, the interrupt vectors and the driver as they
// were, with its one row of text between the command and the next prompt.
struct Refusal {
  std::string what;
  std::string version;
};

void PrintTo(const Refusal& refusal, std::ostream* out) {
  *out << refusal.what;
}

class FreeDosRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(FreeDosRefusal, SaysWhyAndLeavesAllAsItWas) {
  const Refusal& refusal = GetParam();
  FreeDosSession session(refusal.what);
  session.Install("VESKOR.COM");
  const Bytes driver = Sample();
  session.Put("IPX.COM", driver);
  std::vector<std::string> noteCode = {"@ECHO OFF"};
  for (const std::string& line : NoteExitCode()) noteCode.push_back(line);
  session.WriteText("RC.BAT", DosLines(noteCode));
  session.SetDosVersion(refusal.version);
  ASSERT_TRUE(session.Boot()) << "FreeDOS did not come up\n" << session.Log();

  const Bytes screenBefore = session.Screen();
  const Bytes biosBefore = session.Bios();
  const Bytes vectorsBefore = session.Memory(0, 1024);
  const int promptRow = FreeDosSession::CursorRowOf(biosBefore);
  const std::string command = "VESKOR IPX.COM 2";
  ASSERT_TRUE(session.Type(command + "\r"));
  ASSERT_TRUE(session.WaitUntil([&](const Bytes& screen, const Bytes& bios) {
    return FreeDosSession::AtPrompt(screen, bios) && screen != screenBefore;
  })) << ScreenText(session.Screen());
  const Bytes screen = session.Screen();
  const Bytes bios = session.Bios();
  const Bytes vectors = session.Memory(0, 1024);
  ASSERT_EQ(vectors.size(), 1024u);
  for (size_t i = 0; i < 1024; i += 4) {
    // DOS points INT 22h at the shell's return from the program it ran last.
    if (i == 0x22 * 4) continue;
    EXPECT_TRUE(std::equal(&vectors[i], &vectors[i] + 4, &vectorsBefore[i]))
        << "INT " << Hex(static_cast<unsigned>(i / 4), 2) << "h is not as before the run";
  }
  EXPECT_EQ(bios[VideoMode], biosBefore[VideoMode]) << "video mode";
  EXPECT_EQ(Hex(bios[0x61] << 8 | bios[0x60], 4), Hex(biosBefore[0x61] << 8 | biosBefore[0x60], 4))
      << "cursor shape";

  // The command, the refusal in DOS's own light grey on black, the prompt; the rows
  // above as they were, moved up by as many rows as the screen scrolled.
  const int row = FreeDosSession::CursorRowOf(bios) - 3;
  ASSERT_GE(row, 0) << ScreenText(screen);
  EXPECT_EQ(RowText(screen, row), Prompt + command) << ScreenText(screen);
  EXPECT_EQ(RowText(screen, row + 1), "VESKOR needs DOS 3.1 or later.") << ScreenText(screen);
  EXPECT_EQ(RowText(screen, row + 2), "") << ScreenText(screen);
  EXPECT_EQ(RowText(screen, row + 3), Prompt) << ScreenText(screen);
  for (int c = 0; c < ScreenColumns; ++c) {
    EXPECT_EQ(screen[static_cast<size_t>(((row + 1) * ScreenColumns + c) * 2 + 1)], 0x07)
        << "attribute in the refusal's row, column " << c + 1;
  }
  const int scrolled = promptRow - row;
  for (int r = 0; r < row; ++r) {
    const size_t from = static_cast<size_t>((r + scrolled) * ScreenColumns * 2);
    const size_t to = static_cast<size_t>(r * ScreenColumns * 2);
    EXPECT_TRUE(std::equal(&screen[to], &screen[to] + ScreenColumns * 2, &screenBefore[from]))
        << "row " << r + 1 << " changed\n"
        << ScreenText(screen);
  }

  ASSERT_TRUE(session.Type("RC\r"));
  ASSERT_TRUE(session.WaitUntil([&](const Bytes& now, const Bytes& state) {
    const int at = FreeDosSession::CursorRowOf(state);
    return FreeDosSession::AtPrompt(now, state) && at > 0 && RowText(now, at - 2) == Prompt + "RC";
  })) << ScreenText(session.Screen());
  const DosResult dos = session.Collect();
  EXPECT_EQ(dos.exitCode, 1);
  ASSERT_EQ(dos.files.size(), 2u);  // the driver and RC.BAT
  EXPECT_TRUE(dos.files.at("IPX.COM") == driver) << "the driver changed";
}

INSTANTIATE_TEST_SUITE_P(FreeDos, FreeDosRefusal,
                         ::testing::Values(Refusal{"Dos30", "3.0"}, Refusal{"Dos211", "2.11"}),
                         NamedByWhat());

// The guest sees what the host wrote into a container image: a qcow2 hard disk (one FAT16
// partition made by sfdisk and mkfs.fat, the driver put on it by mtools, then converted by
// qemu-img) is reconfigured by the host program in place, and VESKOR.COM, run on FreeDOS
// booted with that disk as C:, shows the host's choice as the previous one.
TEST(FreeDosHardDisk, TheGuestSeesTheChoiceTheHostWroteIntoItsQcow2Disk) {
  FreeDosSession session("Qcow2HardDisk");
  session.Install("VESKOR.COM");
  const fs::path work = session.work();
  const fs::path raw = work / "hd.img";
  const fs::path disk = work / "hd.qcow2";
  const fs::path log = work / "tools.log";
  const auto tool = [&](const std::vector<std::string>& argv) {
    ASSERT_TRUE(RunTool(argv, log).has_value()) << argv[0] << " failed; see " << log;
  };
  tool({"truncate", "-s", "32M", raw.string()});
  tool({"sh", "-c", "echo 'start=2048, type=e' | sfdisk -q '" + raw.string() + "'"});
  tool({"mkfs.fat", "-F", "16", "--offset", "2048", raw.string(), "15360"});
  const std::string volume = raw.string() + "@@1048576";
  tool({"mmd", "-i", volume, "::NET"});
  const fs::path driver = work / "IPX.COM";
  WriteBytes(driver, Sample());
  tool({"mcopy", "-i", volume, driver.string(), "::NET/IPX.COM"});
  tool({"qemu-img", "convert", "-f", "raw", "-O", "qcow2", raw.string(), disk.string()});
  fs::remove(raw);

  // The host run, in place through qemu-nbd.
  tool({VESKOR_HOST, "-i", disk.string(), "NET\\", "3"});
  const std::optional<std::string> found =
      RunTool({VESKOR_HOST, "-i", disk.string(), "--find"}, log);
  ASSERT_TRUE(found.has_value());
  ASSERT_NE(found->find("\tNET\\IPX.COM\t3\t"), std::string::npos) << *found;

  session.AttachHardDisk(disk, "qcow2");
  ASSERT_TRUE(session.Boot()) << "FreeDOS did not come up\n" << session.Log();
  ASSERT_TRUE(session.Type("VESKOR C:\\NET\\\r"));
  ASSERT_TRUE(session.WaitUntil([](const Bytes& screen, const Bytes&) {
    for (int row = 0; row < ScreenRows; ++row) {
      if (RowText(screen, row).find("Previous choice:") != std::string::npos) return true;
    }
    return false;
  })) << ScreenText(session.Screen());
  const Bytes screen = session.Screen();
  bool shown = false;
  for (int row = 0; row < ScreenRows; ++row) {
    const std::string text = RowText(screen, row);
    if (text.find("Previous choice:") == std::string::npos) continue;
    EXPECT_NE(text.find("Previous choice:  3"), std::string::npos) << ScreenText(screen);
    shown = true;
  }
  EXPECT_TRUE(shown);
  ASSERT_TRUE(session.Press("esc", false));
  ASSERT_TRUE(session.WaitForPrompt()) << ScreenText(session.Screen());
  session.PowerOff();
  const std::optional<std::string> check = RunTool({"qemu-img", "check", disk.string()}, log);
  EXPECT_TRUE(check.has_value()) << "qemu-img check failed; see " << log;
}

}  // namespace
}  // namespace veskor::testing

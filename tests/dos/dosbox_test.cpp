// VESKOR.COM in DOSBox, with no window, against the host build's in-memory run of the same
// arguments, keys and files: the screen (every character and attribute byte, on every
// machine), the cursor, the exit code and the files afterwards must be the same.
//
// Each run gets a scratch folder that DOSBox mounts as C:. Its AUTOEXEC puts the keys into
// the BIOS keyboard buffer (KEYS.COM), runs VESKOR.COM, notes the exit code and copies the
// text screen and the BIOS cursor state to files (SCRDUMP.COM). A time-out ends a run that
// waits for a key that never comes.
//
// The scenarios run on three machines: a VGA (DOSBox's default), a CGA, and a Hercules
// card, which like IBM's monochrome adapter has text at B000h in BIOS mode 7. Each test
// is one scenario on one machine, so that CTest runs them in parallel.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "driver_builder.hpp"
#include "support/files.hpp"
#include "support/keys.hpp"
#include "support/memory_platform.hpp"
#include "support/table_test.hpp"

namespace veskor::testing {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// BIOS key words: scan code high, character code low (0 for an extended key).
constexpr uint16_t Enter = 0x1C << 8 | keys::Enter;
constexpr uint16_t Esc = 0x01 << 8 | keys::Esc;
constexpr uint16_t Up = keys::Up << 8;
constexpr uint16_t Down = keys::Down << 8;
constexpr uint16_t Left = keys::Left << 8;
constexpr uint16_t Home = keys::Home << 8;
constexpr uint16_t End = keys::End << 8;
constexpr uint16_t PgUp = keys::PgUp << 8;
constexpr uint16_t PgDn = keys::PgDn << 8;
constexpr uint16_t F1 = keys::F1 << 8;
constexpr uint16_t CtrlC = 0x2E << 8 | 3;
constexpr uint16_t LetterH = 0x23 << 8 | 'H';
constexpr uint16_t LetterX = 0x2D << 8 | 'x';

// The exit codes the AUTOEXEC can tell apart (0, the refusals' 1 and 8, Ctrl-Break's 255).
constexpr int OtherExitCode = -1;

// The machines DOSBox emulates for the scenarios.
enum class Machine { Vga, Cga, Hercules };

struct MachineNames {
  Machine machine;
  const char* dosbox;  // DOSBox's machine= name
  const char* suffix;  // after the scenario's name in a test's name
};
constexpr MachineNames Machines[] = {
    {Machine::Vga, "svga_s3", ""},
    {Machine::Cga, "cga", "_CGA"},
    {Machine::Hercules, "hercules", "_Hercules"},
};

const MachineNames& NamesOf(Machine machine) {
  for (const MachineNames& names : Machines) {
    if (names.machine == machine) return names;
  }
  return Machines[0];
}

// Files by the names the program uses for them ("IPX.COM", "C:\NET\IPX.COM").
using Files = std::map<std::string, Bytes>;

struct Scenario {
  std::string what;
  // Defaults for all but the name, so that a row may name just the fields it sets.
  std::vector<std::string> arguments = {};
  // The command line as typed, when it should differ from the arguments joined by spaces.
  std::string commandLine = "";
  std::vector<uint16_t> keys = {};
  Files files = {};
  uint8_t videoMode = 3;  // set before the run
  uint8_t page = 0;       // the display page made active before the run (VGA only)
  // Files made read-only (mode 0444, which DOSBox honours for a user who is not root).
  std::set<std::string> readOnly = {};
  // The DOS version DOSBox reports during the run ("3 10" for 3.10), or its own.
  std::string dosVersion = "";
  // When not negative, NOCOMMIT.COM answers every commit call (INT 21h AH=68h) with
  // "invalid function", as a DOS without it does; the count of calls expected.
  int commitCalls = -1;
};

void WriteFile(const fs::path& path, const Bytes& bytes) {
  fs::create_directories(path.parent_path());
  WriteBytes(path, bytes);
}

// Where a DOS name lies inside the folder mounted as C: (the current directory).
fs::path HostPath(const fs::path& drive, std::string dosName) {
  if (dosName.rfind("C:\\", 0) == 0) dosName = dosName.substr(3);
  for (char& c : dosName) {
    if (c == '\\') c = '/';
  }
  return drive / dosName;
}

std::string Hex(unsigned value, int digits) {
  char text[16];
  snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

// One DOSBox session on a folder of its own. DOSBox run by root opens a file of mode 0444
// for writing as well: a session with read-only files runs DOSBox as nobody, in a scratch
// folder under /tmp, which nobody can reach wherever the build lies.
class DosBoxSession {
 public:
  explicit DosBoxSession(const std::string& name, Machine machine = Machine::Vga,
                         bool unprivileged = false)
      : machine_(machine) {
    if (unprivileged && RunningAsRoot()) {
      // Removed with the session; the build's scratch folder stays for a look after a failure.
      unprivilegedFolder_.emplace();
      work_ = unprivilegedFolder_->path();
    } else {
      work_ = fs::path(VESKOR_DOS_SCRATCH) / name;
      fs::remove_all(work_);
    }
    fs::create_directories(drive());
  }
  DosBoxSession(const DosBoxSession&) = delete;
  DosBoxSession& operator=(const DosBoxSession&) = delete;

  fs::path drive() const { return work_ / "C"; }

  void Install(const std::string& program) {
    const fs::path from =
        program == "VESKOR.COM" ? fs::path(VESKOR_COM) : fs::path(VESKOR_DOS_HELPERS) / program;
    fs::copy_file(from, drive() / program, fs::copy_options::overwrite_existing);
    installed_.push_back(program);
  }
  const std::vector<std::string>& installed() const { return installed_; }

  // Runs the batch lines after mounting the folder; false when DOSBox failed or hung.
  bool Run(const std::vector<std::string>& lines, int timeoutSeconds = 60) {
    std::ofstream conf(work_ / "dosbox.conf");
    conf << "[sdl]\nfullscreen=false\noutput=surface\n"
            "[dosbox]\nmachine="
         << NamesOf(machine_).dosbox << "\nmemsize=16\ncaptures=" << (work_ / "capture").string()
         << "\n"
            "[render]\nframeskip=0\n"
            "[cpu]\ncore=normal\ncputype=auto\ncycles=max\n"
            "[mixer]\nnosound=true\n"
            "[midi]\nmpu401=none\nmididevice=none\n"
            "[sblaster]\nsbtype=none\n"
            "[gus]\ngus=false\n"
            "[speaker]\npcspeaker=false\ntandy=off\ndisney=false\n"
            "[joystick]\njoysticktype=none\n"
            "[dos]\nxms=true\nems=true\numb=false\nkeyboardlayout=none\n"
            "[ipx]\nipx=false\n"
            "[autoexec]\n@echo off\nmount c \""
         << drive().string() << "\"\nc:\n";
    for (const std::string& line : lines) conf << line << "\n";
    conf << "exit\n";
    conf.close();

    std::string user;
    if (unprivilegedFolder_) {
      for (const auto& entry : fs::recursive_directory_iterator(work_)) {
        if (lchown(entry.path().c_str(), Nobody, Nobody) != 0) return false;
      }
      if (lchown(work_.c_str(), Nobody, Nobody) != 0) return false;
      const std::string nobody = std::to_string(Nobody);
      user = "setpriv --reuid=" + nobody + " --regid=" + nobody + " --clear-groups ";
    }
    // HOME keeps DOSBox from writing a configuration of its own into the user's folder.
    const std::string command = "cd '" + work_.string() + "' && HOME='" + work_.string() +
                                "' SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout -k 5 " +
                                std::to_string(timeoutSeconds) + " " + user +
                                "'" VESKOR_DOSBOX "' -conf dosbox.conf > dosbox.log 2>&1";
    const int status = system(command.c_str());
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  std::string Log() const {
    const Bytes log = ReadBytes(work_ / "dosbox.log");
    return std::string(log.begin(), log.end());
  }

 private:
  std::optional<ScratchFolder> unprivilegedFolder_;
  fs::path work_;
  Machine machine_;
  std::vector<std::string> installed_;
};

// Whether DOSBox starts here at all; when not, the DOS tests are skipped, saying why.
const std::optional<std::string>& DosBoxProblem() {
  static const std::optional<std::string> problem = []() -> std::optional<std::string> {
    if (std::string(VESKOR_DOSBOX).empty() || !fs::exists(VESKOR_DOSBOX)) {
      return "dosbox is not installed (Debian package dosbox)";
    }
    // Each test runs in a process of its own, and several may run at once.
    DosBoxSession session("start-" + std::to_string(getpid()));
    if (!session.Run({"ECHO started>STARTED.TXT"}, 30) ||
        !fs::exists(session.drive() / "STARTED.TXT")) {
      return "dosbox cannot start here: " + session.Log();
    }
    return std::nullopt;
  }();
  return problem;
}

#define SKIP_WITHOUT_DOSBOX()                              \
  do {                                                     \
    if (DosBoxProblem()) GTEST_SKIP() << *DosBoxProblem(); \
  } while (false)

// Batch lines that leave the exit code of the program just run in RC.TXT.
std::vector<std::string> NoteExitCode() {
  return {
      "IF ERRORLEVEL 255 ECHO 255>>RC.TXT", "IF ERRORLEVEL 8 IF NOT ERRORLEVEL 9 ECHO 8>>RC.TXT",
      "IF ERRORLEVEL 1 IF NOT ERRORLEVEL 2 ECHO 1>>RC.TXT", "IF NOT ERRORLEVEL 1 ECHO 0>>RC.TXT"};
}

int ExitCodeOf(const fs::path& drive) {
  std::ifstream in(drive / "RC.TXT");
  int code = OtherExitCode;
  in >> code;
  return code;
}

// What a session left behind: the screen, the BIOS state, the exit code, the files.
struct DosResult {
  Bytes screen;   // 2,000 cells: character, attribute
  Bytes page0;    // the same of display page 0
  Bytes bios;     // 0040:0040 to 0040:00FF
  Bytes vectors;  // the interrupt vectors
  int exitCode = OtherExitCode;
  std::map<fs::path, Bytes> files;
  std::map<fs::path, fs::perms> permissions;
};

DosResult Collect(const DosBoxSession& session) {
  DosResult result;
  const fs::path drive = session.drive();
  result.screen = ReadBytes(drive / "SCREEN.BIN");
  result.page0 = ReadBytes(drive / "VIDEO.BIN");
  result.bios = ReadBytes(drive / "BIOS.BIN");
  result.vectors = ReadBytes(drive / "VECTORS.BIN");
  result.exitCode = ExitCodeOf(drive);
  for (const auto& entry : fs::recursive_directory_iterator(drive)) {
    if (!entry.is_regular_file()) continue;
    const fs::path relative = fs::relative(entry.path(), drive);
    const std::string name = relative.string();
    // The test's own files: the dumps (those from before the run end in 0), the notes.
    static const std::set<std::string> Ours = {
        "SCREEN.BIN",   "BIOS.BIN",  "VECTORS.BIN", "SCREEN0.BIN", "BIOS0.BIN",
        "VECTORS0.BIN", "VIDEO.BIN", "VIDEO0.BIN",  "RC.TXT",      "KEYS.TXT"};
    bool ours = Ours.count(name) > 0;
    for (const std::string& program : session.installed()) ours = ours || name == program;
    if (ours) continue;
    result.files[relative] = ReadBytes(entry.path());
    result.permissions[relative] = entry.status().permissions();
  }
  return result;
}

// The screen as rows of text, for messages: code page 437 bytes shown as they are, with
// the box-drawing characters in the ASCII range replaced by '#'.
std::string ScreenText(const Bytes& screen) {
  std::string text;
  for (int row = 0; row < ScreenRows; ++row) {
    std::string line;
    for (int column = 0; column < ScreenColumns; ++column) {
      const size_t at = static_cast<size_t>((row * ScreenColumns + column) * 2);
      const uint8_t c = at < screen.size() ? screen[at] : '?';
      line.push_back(c >= 32 && c < 127 ? static_cast<char>(c) : '#');
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    text += "  |" + line + "\n";
  }
  return text;
}

Bytes CellsOf(const Screen& screen) {
  Bytes cells;
  for (int row = 0; row < ScreenRows; ++row) {
    for (int column = 0; column < ScreenColumns; ++column) {
      cells.push_back(screen.cells[row][column].character);
      cells.push_back(screen.cells[row][column].attribute);
    }
  }
  return cells;
}

std::string FirstDifference(const Bytes& dos, const Bytes& host) {
  for (size_t i = 0; i < dos.size() && i < host.size(); ++i) {
    if (dos[i] != host[i]) {
      const size_t cell = i / 2;
      return std::string("first difference at row ") + std::to_string(cell / 80 + 1) + ", column " +
             std::to_string(cell % 80 + 1) + (i % 2 == 0 ? ", character " : ", attribute ") +
             Hex(dos[i], 2) + " (DOS) against " + Hex(host[i], 2) + " (host)";
    }
  }
  return "sizes " + std::to_string(dos.size()) + " (DOS) and " + std::to_string(host.size()) +
         " (host)";
}

// The host build's run of a scenario on the in-memory platform. Keys go in as the console
// receives them from the BIOS: an extended key as 27 and its scan code; Ctrl-C as a break
// after the keys before it. The in-memory files refuse every open of a read-only file with
// "access denied", as DOS does.
struct HostResult {
  RunResult run;
  Files files;
};

HostResult RunOnHost(const Scenario& scenario) {
  auto run = std::make_unique<MemoryRun>();
  run->files.files = scenario.files;
  run->files.readOnly = scenario.readOnly;
  int pushed = 0;
  for (uint16_t key : scenario.keys) {
    const uint8_t character = static_cast<uint8_t>(key);
    if (character == 3) {
      if (run->io.keyboard.breakAfter < 0) run->io.keyboard.BreakAfter(pushed);
    } else if (character == 0) {
      run->io.keyboard.PushExtended(static_cast<uint8_t>(key >> 8));
      pushed += 2;
    } else {
      run->io.keyboard.Push({character});
      ++pushed;
    }
  }
  return HostResult{run->Run(scenario.arguments), run->files.files};
}

std::string CommandLine(const Scenario& scenario) {
  if (!scenario.commandLine.empty()) return scenario.commandLine;
  std::string line;
  for (const std::string& word : scenario.arguments) line += " " + word;
  return line;
}

// One scenario on one machine, with the video mode KEYS.COM sets on that machine (3: none).
struct DosRun {
  Scenario scenario;
  Machine machine;
  uint8_t videoMode;
  // The scenario's name and the machine, for test names and messages.
  std::string what = Named();

  std::string Named() const { return scenario.what + NamesOf(machine).suffix; }
};

// Test names and messages show a run by its scenario's name and machine.
void PrintTo(const DosRun& run, std::ostream* out) {
  *out << run.what;
}

// The BIOS mode a run ends in: a Hercules card has only mode 7; a colour card keeps mode 7
// where it was set, and otherwise the program's 80-column colour mode 3.
uint8_t ExpectedMode(const DosRun& run) {
  return run.machine == Machine::Hercules || run.videoMode == 7 ? 7 : 3;
}

DosResult RunInDosBox(const DosRun& run) {
  const Scenario& scenario = run.scenario;
  DosBoxSession session(run.what, run.machine, !scenario.readOnly.empty());
  for (const char* program : {"VESKOR.COM", "KEYS.COM", "SCRDUMP.COM"}) session.Install(program);
  if (scenario.commitCalls >= 0) session.Install("NOCOMMIT.COM");
  for (const auto& [name, bytes] : scenario.files) {
    const fs::path path = HostPath(session.drive(), name);
    WriteFile(path, bytes);
    if (scenario.readOnly.count(name) > 0) {
      fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    }
  }

  std::vector<std::string> lines;
  std::string keys = "KEYS";
  if (run.videoMode != 3) keys += " M" + Hex(run.videoMode, 2);
  if (scenario.page != 0) keys += " P" + Hex(scenario.page, 1);
  for (uint16_t key : scenario.keys) keys += " " + Hex(key, 4);
  lines.push_back(keys);
  lines.push_back("IF ERRORLEVEL 1 ECHO KEYS failed>>KEYS.TXT");
  // Display page 0 as it was before the run, when another page is the active one.
  if (scenario.page != 0) lines.insert(lines.end(), {"SCRDUMP", "REN VIDEO.BIN VIDEO0.BIN"});
  if (scenario.commitCalls >= 0) lines.push_back("NOCOMMIT");
  if (!scenario.dosVersion.empty()) lines.push_back("VER SET " + scenario.dosVersion);
  lines.push_back("VESKOR" + CommandLine(scenario));
  for (const std::string& line : NoteExitCode()) lines.push_back(line);
  if (!scenario.dosVersion.empty()) lines.push_back("VER SET 5 0");
  lines.push_back("SCRDUMP");
  EXPECT_TRUE(session.Run(lines)) << "DOSBox did not end in time (waiting for a key?)\n"
                                  << session.Log();
  // The redirection makes the file whether or not the condition holds; only text counts.
  EXPECT_TRUE(ReadBytes(session.drive() / "KEYS.TXT").empty()) << "KEYS.COM could not put the keys";
  return Collect(session);
}

class DosBoxScenario : public ::testing::TestWithParam<DosRun> {};

TEST_P(DosBoxScenario, MatchesTheHostRun) {
  SKIP_WITHOUT_DOSBOX();
  const DosRun& run = GetParam();
  const Scenario& scenario = run.scenario;
  ASSERT_LE(scenario.keys.size(), 15u) << "the BIOS keyboard buffer holds 15 keys";
  const HostResult host = RunOnHost(scenario);
  ASSERT_FALSE(host.run.outOfKeys) << "the scenario's keys do not finish the run";
  const DosResult dos = RunInDosBox(run);

  // The cells byte for byte on every machine: the program writes the same attribute bytes
  // on a monochrome card as on a colour one, and the card shows them in its own way.
  ASSERT_EQ(dos.screen.size(), 4000u) << "no screen from the DOS run";
  const Bytes hostCells = CellsOf(host.run.screen);
  EXPECT_TRUE(dos.screen == hostCells)
      << FirstDifference(dos.screen, hostCells) << "\nDOS screen:\n"
      << ScreenText(dos.screen) << "host screen:\n"
      << ScreenText(hostCells);
  EXPECT_EQ(dos.exitCode, host.run.exitCode);

  // The BIOS state: the text mode, the cursor where the console left it, and its shape.
  ASSERT_EQ(dos.bios.size(), 192u);
  const uint8_t mode = ExpectedMode(run);
  EXPECT_EQ(dos.bios[0x09], mode) << "video mode";
  // The run hands back on the page it started on, its cursor placed on that page.
  EXPECT_EQ(dos.bios[0x22], scenario.page) << "active display page";
  const size_t cursor = 0x10 + 2 * size_t{scenario.page};
  EXPECT_EQ(dos.bios[cursor], host.run.screen.cursorColumn - 1) << "cursor column";
  EXPECT_EQ(dos.bios[cursor + 1], host.run.screen.cursorRow - 1) << "cursor row";
  const uint16_t shape = static_cast<uint16_t>(dos.bios[0x21] << 8 | dos.bios[0x20]);
  const uint16_t wanted = !host.run.screen.cursorVisible ? 0x2000 : mode == 7 ? 0x0C0D : 0x0607;
  EXPECT_EQ(Hex(shape, 4), Hex(wanted, 4)) << "cursor shape";
  if (scenario.commitCalls >= 0) {
    EXPECT_EQ(dos.bios[0xB0], scenario.commitCalls) << "commit calls";
  }
  if (scenario.page != 0) {
    // 4,096 bytes a page in the 80x25 text modes.
    EXPECT_EQ(dos.bios[0x0E] | dos.bios[0x0F] << 8, 0x1000 * scenario.page) << "page offset";
    EXPECT_TRUE(dos.page0 ==
                ReadBytes(fs::path(VESKOR_DOS_SCRATCH) / run.what / "C" / "VIDEO0.BIN"))
        << "display page 0 changed:\n"
        << ScreenText(dos.page0);
  }

  // The files: the same names, the same bytes; a read-only file stays read-only.
  std::map<fs::path, Bytes> hostFiles;
  for (const auto& [name, bytes] : host.files)
    hostFiles[fs::relative(HostPath("C", name), "C")] = bytes;
  EXPECT_EQ(dos.files.size(), hostFiles.size());
  for (const auto& [path, bytes] : hostFiles) {
    const auto found = dos.files.find(path);
    ASSERT_NE(found, dos.files.end()) << path << " is missing after the DOS run";
    EXPECT_TRUE(found->second == bytes)
        << path << " differs after the DOS run (" << found->second.size() << " bytes against "
        << bytes.size() << ")";
  }
  for (const std::string& name : scenario.readOnly) {
    const auto found = dos.permissions.find(fs::relative(HostPath("C", name), "C"));
    ASSERT_NE(found, dos.permissions.end()) << name << " is missing after the DOS run";
    EXPECT_EQ(found->second & fs::perms::owner_write, fs::perms::none)
        << name << " became writable";
  }
}

Bytes Driver(const tools::DriverLayout& layout) {
  return tools::BuildDriver(layout).bytes;
}

Bytes Sample() {
  return Driver(tools::SampleLayout());
}

std::vector<Scenario> Scenarios() {
  tools::DriverLayout single = tools::SampleLayout();
  single.descriptions = {"IRQ 3, I/O Base 300h, Memory D000h"};

  tools::DriverLayout sixteen = tools::SampleLayout();
  sixteen.currentChoice = 5;
  sixteen.cardVersion =
      "NE2000 Ethernet Adapter Driver v2.50 for the Novell NE2000 and compatible boards, rev B";
  sixteen.descriptions.clear();
  for (int k = 0; k < 16; ++k) {
    sixteen.descriptions.push_back("IRQ " + std::to_string(2 + k % 14) + ", I/O Base " +
                                   std::to_string(200 + 20 * k) + "h, \xB3 Memory " +
                                   Hex(0xC000 + 0x400 * static_cast<unsigned>(k), 4) + "h");
  }

  const tools::DriverLayout tooLarge = tools::SampleLayoutOfSize(61440);
  const tools::DriverLayout largest = tools::SampleLayoutOfSize(61439);
  const Bytes notADriver = tools::NotADriver();

  return {
      {"ChoiceFromCommandLine", {"IPX", "2"}, "   IPX    2 ", {}, {{"IPX.COM", Sample()}}},
      {"ChoiceWithFolder", {"C:\\NET\\", "3"}, "", {}, {{"C:\\NET\\IPX.COM", Sample()}}},
      {"Usage", {"?"}, "", {}, {}},
      {"UsageAfterFoundFile", {"IPX.COM", "/?"}, "", {}, {{"IPX.COM", Sample()}}},
      {"MissingFile", {"MYIPX", "3"}, "", {}, {}},
      {"MissingFolderThenDefault", {"C:\\NODIR\\X.COM", "1"}, "", {}, {{"IPX.COM", Sample()}}},
      {"NotADriver", {}, "", {}, {{"IPX.COM", notADriver}}},
      {"TooLarge", {"1"}, "", {}, {{"IPX.COM", Driver(tooLarge)}}},
      {"LargestDriver", {"2"}, "", {}, {{"IPX.COM", Driver(largest)}}},
      {"SingleConfiguration", {}, "", {}, {{"IPX.COM", Driver(single)}}},
      {"ConfigurationScreenEnter", {}, "", {Enter}, {{"IPX.COM", Driver(sixteen)}}},
      {"MovesAndEnter",
       {},
       "",
       {Down, Down, Down, Down, Up, Home, End, PgUp, PgDn, Up, Left, F1, LetterX, Enter},
       {{"IPX.COM", Sample()}}},
      {"Escape", {}, "", {Down, Esc}, {{"IPX.COM", Sample()}}},
      {"EscapeThenKey", {}, "", {Esc, LetterH, Enter}, {{"IPX.COM", Sample()}}},
      {"CtrlC", {}, "", {Down, CtrlC, Enter}, {{"IPX.COM", Sample()}}},
      {"GraphicsModeBecomesText", {}, "", {Esc}, {{"IPX.COM", Sample()}}, 0x13},
      {"Monochrome", {"IPX.COM"}, "", {Down, Esc}, {{"IPX.COM", Sample()}}, 7},
      // A read-only driver cannot be opened for writing: the next candidate is tried.
      {.what = "ReadOnlyDriverThenDefault",
       .arguments = {"NE2000", "2"},
       .files = {{"NE2000.COM", Sample()}, {"IPX.COM", Sample()}},
       .readOnly = {"NE2000.COM"}},
      {.what = "ReadOnlyDefault",
       .arguments = {"2"},
       .files = {{"IPX.COM", Sample()}},
       .readOnly = {"IPX.COM"}},
      // DOS 3.10 and 3.20 have no commit call: the save does not ask for it, and the close
      // writes the driver out. From 3.30 on it is asked for, and an "invalid function"
      // answer means no commit call, not a failed save.
      {.what = "SaveOnDos310",
       .arguments = {"IPX.COM", "3"},
       .files = {{"IPX.COM", Sample()}},
       .dosVersion = "3 10",
       .commitCalls = 0},
      {.what = "SaveOnDos330",
       .arguments = {"IPX.COM", "3"},
       .files = {{"IPX.COM", Sample()}},
       .dosVersion = "3 30",
       .commitCalls = 1},
      {.what = "ListOnDos310",
       .keys = {Down, Enter},
       .files = {{"IPX.COM", Sample()}},
       .dosVersion = "3 10",
       .commitCalls = 0},
      // Started on display page 1: drawn there, and page 0 left as it was.
      {.what = "DisplayPage1", .keys = {Down, Enter}, .files = {{"IPX.COM", Sample()}}, .page = 1},
      {.what = "SaveOnDos330Committed",
       .arguments = {"IPX.COM", "3"},
       .files = {{"IPX.COM", Sample()}},
       .dosVersion = "3 30"},
  };
}

// Every scenario on the VGA; those about the screen also on a CGA and a Hercules card.
// A Hercules card has no mode but 7, so the scenarios that set a mode are left out there;
// a CGA has no mode 7 and no 13h, so it starts from its own graphics mode 4 instead.
std::vector<DosRun> Runs() {
  std::vector<DosRun> runs;
  for (const Scenario& scenario : Scenarios()) {
    runs.push_back(DosRun{scenario, Machine::Vga, scenario.videoMode});
    if (!scenario.readOnly.empty() || !scenario.dosVersion.empty() || scenario.commitCalls >= 0 ||
        scenario.page != 0) {
      continue;
    }
    if (scenario.videoMode == 3) runs.push_back(DosRun{scenario, Machine::Hercules, 3});
    if (scenario.videoMode != 7) {
      runs.push_back(
          DosRun{scenario, Machine::Cga, scenario.videoMode == 3 ? uint8_t{3} : uint8_t{4}});
    }
  }
  return runs;
}

INSTANTIATE_TEST_SUITE_P(Dos, DosBoxScenario, ::testing::ValuesIn(Runs()), NamedByWhat());

// The refusals: with too little memory, or before DOS 3.1, the program only says why and
// ends with its exit code, before it touches anything: the screen, its mode and cursor, the
// interrupt vectors and the driver stay as they were. DOS 1, which has no exit codes, gets 0.
struct Refusal {
  std::string what;
  std::vector<std::string> setup;  // batch lines just before the program's run
  std::string message;
  int exitCode;
};

void PrintTo(const Refusal& refusal, std::ostream* out) {
  *out << refusal.what;
}

class DosBoxRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(DosBoxRefusal, SaysWhyAndLeavesAllAsItWas) {
  SKIP_WITHOUT_DOSBOX();
  const Refusal& refusal = GetParam();
  DosBoxSession session(refusal.what);
  for (const char* program : {"VESKOR.COM", "SCRDUMP.COM", "HOGMEM.COM"}) session.Install(program);
  const Bytes driver = Sample();
  WriteFile(session.drive() / "IPX.COM", driver);
  std::vector<std::string> lines = {"SCRDUMP", "REN SCREEN.BIN SCREEN0.BIN",
                                    "REN BIOS.BIN BIOS0.BIN", "REN VECTORS.BIN VECTORS0.BIN"};
  lines.insert(lines.end(), refusal.setup.begin(), refusal.setup.end());
  lines.push_back("VESKOR IPX.COM 2");
  for (const std::string& line : NoteExitCode()) lines.push_back(line);
  // DOSBox's own version again, should the setup have changed it.
  lines.push_back("VER SET 5 0");
  lines.push_back("SCRDUMP");
  ASSERT_TRUE(session.Run(lines)) << session.Log();

  const DosResult dos = Collect(session);
  EXPECT_EQ(dos.exitCode, refusal.exitCode);
  // The screen as it was, but for the one row that now holds the refusal, in DOS's own
  // light grey on black: the program has painted nothing.
  const std::string text = ScreenText(dos.screen);
  const size_t at = text.find(refusal.message);
  ASSERT_NE(at, std::string::npos) << text;
  EXPECT_EQ(text.find("VESKOR     The Handy Dandy"), std::string::npos) << text;
  const size_t row = static_cast<size_t>(std::count(text.begin(), text.begin() + at, '\n'));
  const Bytes screenBefore = ReadBytes(session.drive() / "SCREEN0.BIN");
  ASSERT_EQ(screenBefore.size(), dos.screen.size());
  for (size_t i = 0; i < dos.screen.size(); ++i) {
    const bool refusalRow = i / 160 == row;
    if (refusalRow && i % 2 == 1) {
      ASSERT_EQ(dos.screen[i], 0x07) << "attribute in the refusal's row\n" << text;
    } else if (!refusalRow) {
      ASSERT_EQ(dos.screen[i], screenBefore[i]) << "cell " << i / 2 << " changed\n" << text;
    }
  }
  const Bytes before = ReadBytes(session.drive() / "BIOS0.BIN");
  ASSERT_EQ(before.size(), 192u);
  ASSERT_EQ(dos.bios.size(), 192u);
  EXPECT_EQ(dos.bios[0x09], before[0x09]) << "video mode";
  EXPECT_EQ(Hex(dos.bios[0x21] << 8 | dos.bios[0x20], 4), Hex(before[0x21] << 8 | before[0x20], 4))
      << "cursor shape";
  EXPECT_TRUE(dos.vectors == ReadBytes(session.drive() / "VECTORS0.BIN")) << "interrupt vectors";
  ASSERT_EQ(dos.files.size(), 1u);
  EXPECT_TRUE(dos.files.begin()->second == driver);
}

const std::string NeedsDos = "VESKOR needs DOS 3.1 or later.";

INSTANTIATE_TEST_SUITE_P(Dos, DosBoxRefusal,
                         ::testing::Values(
                             // HOGMEM.COM stays resident with all free memory but 112 KB.
                             Refusal{
                                 "NotEnoughMemory",
                                 {"HOGMEM"},
                                 "Not enough memory for VESKOR: it needs 124 KB of free memory.",
                                 8},
                             Refusal{"Dos30", {"VER SET 3 0"}, NeedsDos, 1},
                             Refusal{"Dos211", {"VER SET 2 11"}, NeedsDos, 1},
                             Refusal{"Dos125", {"VER SET 1 25"}, NeedsDos, 0}),
                         NamedByWhat());

// The interrupt handlers and the keyboard, checked inside DOS by HANDTEST.COM.
TEST(DosBox, InterruptHandlers) {
  SKIP_WITHOUT_DOSBOX();
  DosBoxSession session("Handlers");
  session.Install("HANDTEST.COM");
  ASSERT_TRUE(session.Run({"ECHO saved>SAVETEST.BIN", "HANDTEST > RESULT.TXT"})) << session.Log();
  const Bytes output = ReadBytes(session.drive() / "RESULT.TXT");
  const std::string text(output.begin(), output.end());
  std::istringstream lines(text);
  std::string line;
  int passed = 0;
  bool done = false;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("PASS ", 0) == 0) ++passed;
    if (line.rfind("FAIL ", 0) == 0) ADD_FAILURE() << line;
    if (line.rfind("     ", 0) == 0) ADD_FAILURE() << line;
    if (line == "DONE") done = true;
  }
  EXPECT_TRUE(done) << text;
  EXPECT_GT(passed, 0) << text;
}

}  // namespace
}  // namespace veskor::testing

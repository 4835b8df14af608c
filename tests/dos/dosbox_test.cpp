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
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "dos_scenarios.hpp"
#include "driver_builder.hpp"
#include "platform/result_codes.hpp"
#include "support/files.hpp"
#include "support/host_run.hpp"
#include "support/table_test.hpp"

namespace veskor::testing {
namespace {

namespace fs = std::filesystem;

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

void WriteFile(const fs::path& path, const Bytes& bytes) {
  fs::create_directories(path.parent_path());
  WriteBytes(path, bytes);
}

// Where a DOS name lies inside the folder mounted as C: (the current directory).
fs::path HostPath(const fs::path& drive, const std::string& dosName) {
  return drive / PathOnDrive(dosName, 'C');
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

DosResult Collect(const DosBoxSession& session) {
  const fs::path drive = session.drive();
  DosResult result = ReadDumps(drive);
  for (const auto& entry : fs::recursive_directory_iterator(drive)) {
    if (!entry.is_regular_file()) continue;
    const fs::path relative = fs::relative(entry.path(), drive);
    const std::string name = relative.string();
    bool ours = IsTestFile(name);
    for (const std::string& program : session.installed()) ours = ours || name == program;
    if (ours) continue;
    result.files[relative] = ReadBytes(entry.path());
    if ((entry.status().permissions() & fs::perms::owner_write) == fs::perms::none) {
      result.readOnly.insert(relative);
    }
  }
  return result;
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

  std::vector<std::string> before;
  std::vector<std::string> after;
  if (!scenario.dosVersion.empty()) {
    before.push_back("VER SET " + scenario.dosVersion);
    after.push_back("VER SET 5 0");
  }
  const std::vector<std::string> lines =
      ScenarioBatch(scenario, run.videoMode, scenario.keys, before, after);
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
  ExpectSameAsHost(dos, host, scenario, ExpectedMode(run), 'C');
}

// The shared table on the host alone: a driver fixture that no card marker can be found
// in would end every scenario at the card refusal, and its keys would never be read.
class DosScenarioTable : public ::testing::TestWithParam<Scenario> {};

TEST_P(DosScenarioTable, GetsPastTheCardCheckUnlessItHoldsNoDriver) {
  const Scenario& scenario = GetParam();
  const HostResult host = RunOnHost(scenario);
  const std::vector<std::string> rows = TrimmedRows(host.run.screen);
  const bool refused =
      std::find(rows.begin(), rows.end(), "This IPX isn't for one of these cards!!!") != rows.end();
  EXPECT_EQ(refused, scenario.what == "NotADriver") << ::testing::PrintToString(rows);
  if (scenario.what == "ConfigurationScreenEnter") {
    // The configurations listed from row 8 on, the stored one marked, and Enter saves
    // it; the save's three rows push the last one and the frame's foot off the screen.
    ASSERT_EQ(rows.size(), 25u);
    EXPECT_EQ(host.codesLeft, 0);
    EXPECT_EQ(rows[7].substr(22, 6), "\xBA  0\xB3I");
    EXPECT_EQ(rows[12].substr(22, 6), "\xBA[ 5\xB3I");
    EXPECT_EQ(rows[21].substr(22, 6), "\xBA 14\xB3I");
    EXPECT_EQ(rows[23], "Saving IPX...Saved!");
  }
}

INSTANTIATE_TEST_SUITE_P(Host, DosScenarioTable, ::testing::ValuesIn(Scenarios()), NamedByWhat());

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
// Another program changes the driver between the load and the save (CHANGE.COM appends a
// byte just before the save's open): nothing is written over it, and the screen is the
// host run's for a driver changed on disk, cell for cell.
TEST(DosBox, ASaveOverADriverChangedSinceTheLoadWritesNothing) {
  SKIP_WITHOUT_DOSBOX();
  DosBoxSession session("ChangedOnDisk");
  for (const char* program : {"VESKOR.COM", "SCRDUMP.COM", "CHANGE.COM"}) session.Install(program);
  const Bytes driver = Sample();
  WriteFile(session.drive() / "IPX.COM", driver);
  std::vector<std::string> lines = {"CHANGE", "VESKOR IPX 2"};
  for (const std::string& line : NoteExitCode()) lines.push_back(line);
  lines.push_back("SCRDUMP");
  ASSERT_TRUE(session.Run(lines)) << session.Log();
  const DosResult dos = Collect(session);
  Scenario scenario;
  scenario.what = "ChangedOnDisk";
  scenario.arguments = {"IPX", "2"};
  scenario.files = {{"IPX.COM", driver}};
  HostSetup setup;
  setup.faults = {{.request = 6, .code = dos_code::ChangedSinceLoad, .count = {}}};
  const HostResult host = RunOnHost(scenario, setup);
  const Bytes hostScreen = CellsOf(host.run.screen);
  EXPECT_TRUE(dos.screen == hostScreen) << FirstDifference(dos.screen, hostScreen) << "\n"
                                        << ScreenText(dos.screen);
  EXPECT_NE(
      ScreenText(dos.screen).find("ERROR: This IPX was changed on disk since it was loaded!!!"),
      std::string::npos);
  EXPECT_EQ(dos.exitCode, 0);
  Bytes changed = driver;
  changed.push_back('x');
  EXPECT_EQ(dos.files.at("IPX.COM"), changed) << "the changed driver was written over";
}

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

// What a save inside a disk image leaves, as DOS sees it: veskor -i sets configuration 3 of
// the driver in a floppy image made by mkfs.fat and mcopy, DOSBox mounts that image as A:
// (imgmount), and the DOS build run on the driver there shows 3 as the previous choice.
TEST(DosBox, ADriverReconfiguredInsideAnImageBootsWithItsNewSetting) {
  SKIP_WITHOUT_DOSBOX();
  DosBoxSession session("Image");
  for (const char* program : {"VESKOR.COM", "KEYS.COM", "SCRDUMP.COM"}) session.Install(program);
  const std::string folder = session.drive().string();
  const veskor::tools::BuiltDriver driver =
      veskor::tools::BuildDriver(veskor::tools::SampleLayout());
  WriteBytes(session.drive() / "IPX.TMP", driver.bytes);
  for (const std::vector<std::string>& step : std::vector<std::vector<std::string>>{
           {"mkfs.fat", "-C", "FLOPPY.IMG", "1440"},
           {"mmd", "-i", "FLOPPY.IMG", "::NET"},
           {"mcopy", "-i", "FLOPPY.IMG", "IPX.TMP", "::NET/IPX.COM"}}) {
    const BinaryRun made = RunTool(step[0], folder, {step.begin() + 1, step.end()});
    ASSERT_EQ(made.exitCode, 0) << step[0] << ": " << made.screen;
  }
  const BinaryRun saved = RunVeskor(folder, {"-i", "FLOPPY.IMG", "NET\\IPX.COM", "3"});
  ASSERT_NE(saved.screen.find("Saving IPX...Saved!"), std::string::npos) << saved.screen;

  ASSERT_TRUE(session.Run({"imgmount a \"" + folder + "/FLOPPY.IMG\" -t floppy",
                           "KEYS " + Hex(Esc, 4), "VESKOR A:\\NET\\IPX.COM", "SCRDUMP"}))
      << session.Log();
  const std::string screen = ScreenText(ReadBytes(session.drive() / "SCREEN.BIN"));
  EXPECT_NE(screen.find("Previous choice:  3"), std::string::npos) << screen;
  // Left with Esc: the driver in the image is the one veskor -i saved.
  const BinaryRun out =
      RunTool("mcopy", folder, {"-n", "-i", "FLOPPY.IMG", "::NET/IPX.COM", "IPX.OUT"});
  ASSERT_EQ(out.exitCode, 0) << out.screen;
  EXPECT_EQ(ReadBytes(session.drive() / "IPX.OUT"), driver.SavedWith(3));
}

}  // namespace
}  // namespace veskor::testing

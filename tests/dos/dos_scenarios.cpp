/*
 * Supplies DOS test scenarios, turns each into batch lines for a DOS machine and into a run on the
 * in-memory platform, and compares what the two runs leave behind. Apart from the commit call
 * count, a scenario holds no expected results: RunOnHost produces them, and ExpectSameAsHost holds
 * the DosResult against them. KeysRead needs the host's result, so the host run has to come before
 * a batch that is to hold only the keys that were read. ReadDumps fills in only the dumps and the
 * exit code, so the files and the read-only set must be added to its result before the comparison.
 */
#include "dos_scenarios.hpp"

#include <gtest/gtest.h>
#include <stdio.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>

#include "driver_builder.hpp"
#include "support/files.hpp"

namespace veskor::testing {

namespace fs = std::filesystem;

namespace {

Bytes Driver(const tools::DriverLayout& layout) {
  return tools::BuildDriver(layout).bytes;
}

// "C:\NET\IPX.COM" on drive A is "A:\NET\IPX.COM"; a name without a drive stays as it is.
std::string MovedTo(const std::string& name, char drive) {
  // Only names on drive C move, with the letter in either case; a name on another drive is
  // returned unchanged, like one without a drive.
  if (name.size() >= 2 && name[1] == ':' && (name[0] == 'C' || name[0] == 'c')) {
    return std::string(1, drive) + name.substr(1);
  }
  return name;
}

}  // namespace

Bytes Sample() {
  return Driver(tools::SampleLayout());
}

// Pads with zeros up to digits but never cuts a wider value: Hex(0x7, 2) gives 07, and Hex(0x1C0D,
// 2) gives 1C0D.
std::string Hex(unsigned value, int digits) {
  char text[16];
  snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

void PrintTo(const Scenario& scenario, std::ostream* out) {
  *out << scenario.what;
}

std::vector<Scenario> Scenarios() {
  tools::DriverLayout single = tools::SampleLayout();
  single.descriptions = {"IRQ 3, I/O Base 300h, Memory D000h"};

  tools::DriverLayout sixteen = tools::SampleLayout();
  sixteen.currentChoice = 5;
  // A Novell card text longer than the 80 characters kept of it, wrapping below its label.
  sixteen.cardVersion =
      "NetWare NE2000 Ethernet Adapter Driver v2.50 for the Novell NE2000 and compatible "
      "boards, rev B";
  sixteen.descriptions.clear();
  // The modulo keeps the IRQ between 2 and 15, so it wraps for the last two rows: k = 15 gives IRQ
  // 3, I/O Base 500h and Memory FC00h. The I/O base is counted in decimal and only written with an
  // h, which is enough for text that is merely displayed.
  for (int k = 0; k < 16; ++k) {
    sixteen.descriptions.push_back("IRQ " + std::to_string(2 + k % 14) + ", I/O Base " +
                                   std::to_string(200 + 20 * k) + "h, \xB3 Memory " +
                                   Hex(0xC000 + 0x400 * static_cast<unsigned>(k), 4) + "h");
  }

  // The two sizes are one byte apart, so that the TooLarge and LargestDriver rows sit on either
  // side of the size limit. Should that limit change, both numbers have to move together.
  const tools::DriverLayout tooLarge = tools::SampleLayoutOfSize(61440);
  const tools::DriverLayout largest = tools::SampleLayoutOfSize(61439);
  const Bytes notADriver = tools::NotADriver();

  // The positional rows give name, arguments, command line, keys, files and, where present, the
  // video mode. An empty command line means the arguments joined by spaces; the first row sets one
  // to try extra spaces, and its arguments must then be what that line splits into, because the
  // host run gets the arguments and the DOS run gets the line.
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

Scenario OnDrive(Scenario scenario, char drive) {
  for (std::string& argument : scenario.arguments) argument = MovedTo(argument, drive);
  scenario.commandLine = MovedTo(scenario.commandLine, drive);
  // The names are map keys and cannot be changed in place, so a new map is built and the bytes are
  // moved into it. The scenario is a copy, so the caller's own stays intact. The read-only names
  // must move in the same way, or they would no longer match the files.
  Files files;
  for (auto& [name, bytes] : scenario.files) files[MovedTo(name, drive)] = std::move(bytes);
  scenario.files = std::move(files);
  std::set<std::string> readOnly;
  for (const std::string& name : scenario.readOnly) readOnly.insert(MovedTo(name, drive));
  scenario.readOnly = std::move(readOnly);
  return scenario;
}

fs::path PathOnDrive(std::string dosName, char drive) {
  // The drive prefix goes only when it names this drive; drive must be a capital letter, since the
  // lower-case form is derived by adding 32. On drive C, C:\NET\IPX.COM becomes NET/IPX.COM.
  if (dosName.size() >= 3 && dosName[1] == ':' && dosName[2] == '\\' &&
      (dosName[0] == drive || dosName[0] == drive + ('a' - 'A'))) {
    dosName = dosName.substr(3);
  }
  for (char& c : dosName) {
    if (c == '\\') c = '/';
  }
  return dosName;
}

std::map<fs::path, Bytes> FilesOnDrive(const Files& files, char drive) {
  std::map<fs::path, Bytes> on;
  for (const auto& [name, bytes] : files) {
    // A name without a drive letter counts as lying on drive, as it refers to the current one.
    const bool onOther = name.size() >= 2 && name[1] == ':' && name[0] != drive;
    if (!onOther) on[PathOnDrive(name, drive)] = bytes;
  }
  return on;
}

std::vector<std::string> NoteExitCode() {
  // IF ERRORLEVEL n holds for n and everything above it, so an exact code takes a second test that
  // excludes n + 1; 255 is the highest code and needs none. A code such as 2 passes none of the
  // four lines, nothing is noted, and ExitCodeOf reports OtherExitCode.
  return {
      "IF ERRORLEVEL 255 ECHO 255>>RC.TXT", "IF ERRORLEVEL 8 IF NOT ERRORLEVEL 9 ECHO 8>>RC.TXT",
      "IF ERRORLEVEL 1 IF NOT ERRORLEVEL 2 ECHO 1>>RC.TXT", "IF NOT ERRORLEVEL 1 ECHO 0>>RC.TXT"};
}

int ExitCodeOf(const Bytes& noted) {
  std::istringstream in(std::string(noted.begin(), noted.end()));
  // With an empty note the extraction fails before it converts anything, and this value stays.
  // Otherwise reading stops at the line end, so a noted 255 followed by CR and LF gives 255.
  int code = OtherExitCode;
  in >> code;
  return code;
}

bool IsTestFile(const std::string& name) {
  // The comparison is exact and in capitals, so a caller has to pass names in that form. A new
  // dump or note file needs its name added here.
  static const std::set<std::string> Ours = {
      "SCREEN.BIN",   "BIOS.BIN",  "VECTORS.BIN", "SCREEN0.BIN", "BIOS0.BIN",
      "VECTORS0.BIN", "VIDEO.BIN", "VIDEO0.BIN",  "RC.TXT",      "KEYS.TXT"};
  return Ours.count(name) > 0;
}

std::vector<std::string> ScenarioBatch(const Scenario& scenario, uint8_t videoMode,
                                       const std::vector<uint16_t>& keys,
                                       const std::vector<std::string>& before,
                                       const std::vector<std::string>& after) {
  std::vector<std::string> lines;
  // Builds one command such as KEYS M13 P1 1C0D: mode 13h, page 1, then Enter. Mode 3 and page 0
  // are the defaults and are left out.
  std::string stuff = "KEYS";
  if (videoMode != 3) stuff += " M" + Hex(videoMode, 2);
  if (scenario.page != 0) stuff += " P" + Hex(scenario.page, 1);
  for (uint16_t key : keys) stuff += " " + Hex(key, 4);
  lines.push_back(stuff);
  lines.push_back("IF ERRORLEVEL 1 ECHO KEYS failed>>KEYS.TXT");
  // The closing SCRDUMP writes the same file names again, so the vectors and page 0 from before
  // the run must be renamed first, or they would be overwritten.
  lines.insert(lines.end(),
               {"SCRDUMP", "REN VECTORS.BIN VECTORS0.BIN", "REN VIDEO.BIN VIDEO0.BIN"});
  // A count of 0 also loads NOCOMMIT, since a check that no call was made needs the counter too.
  // It comes after the first dump, so the saved vectors are those from before its hook.
  if (scenario.commitCalls >= 0) lines.push_back("NOCOMMIT");
  lines.insert(lines.end(), before.begin(), before.end());
  // No space is added here because CommandLine brings its own. The exit code lines must follow
  // directly, before another program can replace the code.
  lines.push_back("VESKOR" + CommandLine(scenario));
  for (const std::string& line : NoteExitCode()) lines.push_back(line);
  lines.insert(lines.end(), after.begin(), after.end());
  lines.push_back("SCRDUMP");
  return lines;
}

DosResult ReadDumps(const fs::path& folder) {
  DosResult result;
  result.screen = ReadBytes(folder / "SCREEN.BIN");
  result.page0 = ReadBytes(folder / "VIDEO.BIN");
  result.page0Before = ReadBytes(folder / "VIDEO0.BIN");
  result.bios = ReadBytes(folder / "BIOS.BIN");
  result.vectors = ReadBytes(folder / "VECTORS.BIN");
  result.vectorsBefore = ReadBytes(folder / "VECTORS0.BIN");
  result.exitCode = ExitCodeOf(ReadBytes(folder / "RC.TXT"));
  return result;
}

std::string ScreenText(const Bytes& screen) {
  std::string text;
  for (int row = 0; row < ScreenRows; ++row) {
    std::string line;
    for (int column = 0; column < ScreenColumns; ++column) {
      // Two bytes a cell, row by row: with 80 columns, row 1, column 0 starts at byte 160. A dump
      // that is too short shows question marks for its missing cells instead of being read past
      // its end.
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
  // Character first, then attribute, row by row: the layout of the DOS screen dump, so that the
  // two can be compared as plain bytes.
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
  // Compares only the length both have. Byte 163, for example, belongs to cell 81 and is odd, so
  // it is reported as the attribute at row 2, column 2.
  for (size_t i = 0; i < dos.size() && i < host.size(); ++i) {
    if (dos[i] != host[i]) {
      const size_t cell = i / 2;
      return std::string("first difference at row ") + std::to_string(cell / 80 + 1) + ", column " +
             std::to_string(cell % 80 + 1) + (i % 2 == 0 ? ", character " : ", attribute ") +
             Hex(dos[i], 2) + " (DOS) against " + Hex(host[i], 2) + " (host)";
    }
  }
  // Reached when the common part is equal, so a difference can then only lie in the sizes.
  return "sizes " + std::to_string(dos.size()) + " (DOS) and " + std::to_string(host.size()) +
         " (host)";
}

// Keys go in as the console receives them from the BIOS: an extended key as 27 and its
// scan code; Ctrl-C or Ctrl-Break as a break after the keys before it. The in-memory
// files refuse every open of a read-only file with "access denied", as DOS does.
HostResult RunOnHost(const Scenario& scenario, const HostSetup& setup) {
  auto run = std::make_unique<MemoryRun>();
  run->files.files = scenario.files;
  run->files.readOnly = scenario.readOnly;
  run->files.faults = setup.faults;
  Bytes screenAtBreak;
  if (!setup.breakAtOpen.empty()) {
    MemoryRun& r = *run;
    // The callback holds references to the run and to this function's screenAtBreak, which both
    // outlive the Run call below. The cells are copied at the moment of the open because the
    // program may go on drawing afterwards.
    run->files.onRequest = [&r, &screenAtBreak,
                            name = setup.breakAtOpen](const MemoryFiles::Entry& entry) {
      if (entry.request == MemoryFiles::Request::Open && entry.name == name) {
        r.io.keyboard.breakPending = true;
        screenAtBreak = CellsOf(r.io.console.Model());
      }
    };
  }
  // Counts key codes, not keys, because BreakAfter is given a position in codes. For Down, Ctrl-C,
  // Enter the break is set after 2 codes, and Enter is still queued behind it.
  int pushed = 0;
  for (uint16_t key : scenario.keys) {
    const uint8_t character = static_cast<uint8_t>(key);
    // This test must come first: the Ctrl-Break word is 0, so its character is 0 too and it would
    // otherwise be pushed as an extended key. Only the first break of a scenario is set.
    if (character == 3 || key == CtrlBreak) {
      if (run->io.keyboard.breakAfter < 0) run->io.keyboard.BreakAfter(pushed);
    } else if (character == 0) {
      run->io.keyboard.PushExtended(static_cast<uint8_t>(key >> 8));
      pushed += 2;
    } else {
      run->io.keyboard.Push({character});
      ++pushed;
    }
  }
  const RunResult result = run->Run(scenario.arguments);
  return HostResult{result, run->files.files, run->files.log,
                    static_cast<int>(run->io.keyboard.keys.size()), screenAtBreak};
}

std::vector<uint16_t> KeysRead(const Scenario& scenario, const HostResult& host) {
  std::vector<uint16_t> keys = scenario.keys;
  int left = host.codesLeft;
  // Takes keys off the end until the unread codes are used up. With Esc, H, Enter and 2 codes
  // left, only Esc remains. An extended key of which just one code was read is dropped whole.
  while (!keys.empty() && left > 0) {
    left -= static_cast<uint8_t>(keys.back()) == 0 ? 2 : 1;
    keys.pop_back();
  }
  return keys;
}

std::string CommandLine(const Scenario& scenario) {
  if (!scenario.commandLine.empty()) return scenario.commandLine;
  // Each word gets a space before it, so IPX.COM and 3 give a line that starts with a space, as a
  // DOS command tail does; without arguments the line is empty.
  std::string line;
  for (const std::string& word : scenario.arguments) line += " " + word;
  return line;
}

// An ASSERT leaves this function at once, so the size checks must stand before the code that
// indexes the dumps, while an EXPECT lets the later comparisons still report. The mode is the one
// wanted after the run, which may differ from the scenario's starting mode.
void ExpectSameAsHost(const DosResult& dos, const HostResult& host, const Scenario& scenario,
                      uint8_t mode, char drive) {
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
  EXPECT_EQ(dos.bios[0x09], mode) << "video mode";
  // The run hands back on the page it started on, its cursor placed on that page.
  EXPECT_EQ(dos.bios[0x22], scenario.page) << "active display page";
  // The BIOS keeps two bytes a page, column then row, so page 1 is found at 12h in the dump. It
  // counts from 0 and the host's screen from 1, hence the subtraction below.
  const size_t cursor = 0x10 + 2 * size_t{scenario.page};
  EXPECT_EQ(dos.bios[cursor], host.run.screen.cursor.column - 1) << "cursor column";
  EXPECT_EQ(dos.bios[cursor + 1], host.run.screen.cursor.row - 1) << "cursor row";
  const uint16_t shape = static_cast<uint16_t>(dos.bios[0x21] << 8 | dos.bios[0x20]);
  // A hidden cursor is 2000h in every mode; a visible one depends on the mode, because the
  // monochrome text mode has taller characters.
  const uint16_t wanted = !host.run.screen.cursorVisible ? 0x2000 : mode == 7 ? 0x0C0D : 0x0607;
  EXPECT_EQ(Hex(shape, 4), Hex(wanted, 4)) << "cursor shape";
  if (scenario.commitCalls >= 0) {
    EXPECT_EQ(dos.bios[0xB0], scenario.commitCalls) << "commit calls";
  }
  if (scenario.page != 0) {
    // 4,096 bytes a page in the 80x25 text modes.
    EXPECT_EQ(dos.bios[0x0E] | dos.bios[0x0F] << 8, 0x1000 * scenario.page) << "page offset";
    EXPECT_TRUE(dos.page0 == dos.page0Before) << "display page 0 changed:\n"
                                              << ScreenText(dos.page0);
  }

  // Every vector the program took over is put back. A mode set lets the video BIOS point
  // INT 43h at the new mode's font; NOCOMMIT.COM hooks INT 21h after the first dump.
  if (!dos.vectorsBefore.empty()) {
    ASSERT_EQ(dos.vectors.size(), 1024u);
    ASSERT_EQ(dos.vectorsBefore.size(), 1024u);
    // Each vector is a four-byte far pointer, so i / 4 is the interrupt number in the message.
    for (size_t i = 0; i < 1024; i += 4) {
      if (i == 0x43 * 4 && scenario.videoMode != mode) continue;
      if (i == 0x21 * 4 && scenario.commitCalls >= 0) continue;
      // The end is formed by adding 4 to a pointer, not by indexing i + 4, which for the last
      // vector would be element 1024, one past the last.
      EXPECT_TRUE(std::equal(&dos.vectors[i], &dos.vectors[i] + 4, &dos.vectorsBefore[i]))
          << "INT " << Hex(static_cast<unsigned>(i / 4), 2) << "h is not as before the run";
    }
  }

  // The files: the same names, the same bytes; a read-only file stays read-only.
  const std::map<fs::path, Bytes> hostFiles = FilesOnDrive(host.files, drive);
  // Equal counts, together with every host file being found below, rule out extra files on the DOS
  // side. The dumps and notes must therefore not be in dos.files.
  EXPECT_EQ(dos.files.size(), hostFiles.size());
  for (const auto& [path, bytes] : hostFiles) {
    const auto found = dos.files.find(path);
    ASSERT_NE(found, dos.files.end()) << path << " is missing after the DOS run";
    EXPECT_TRUE(found->second == bytes)
        << path << " differs after the DOS run (" << found->second.size() << " bytes against "
        << bytes.size() << ")";
  }
  for (const std::string& name : scenario.readOnly) {
    const fs::path path = PathOnDrive(name, drive);
    ASSERT_NE(dos.files.find(path), dos.files.end()) << name << " is missing after the DOS run";
    EXPECT_EQ(dos.readOnly.count(path), 1u) << name << " became writable";
  }
}

}  // namespace veskor::testing

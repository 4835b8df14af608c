// The DOS scenarios and their check, shared by the suites that run the real VESKOR.COM
// (DOSBox, FreeDOS under QEMU): each scenario is also run by the host build on the
// in-memory platform, and what the DOS run left (the screen's characters and attributes,
// the BIOS video mode and cursor, the exit code, the files) must be the same.
#pragma once

#include <stdint.h>

#include <filesystem>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "support/keys.hpp"
#include "support/memory_platform.hpp"

namespace veskor::testing {

using Bytes = std::vector<uint8_t>;

// BIOS key words: scan code high, character code low (0 for an extended key).
inline constexpr uint16_t Enter = 0x1C << 8 | keys::Enter;
inline constexpr uint16_t Esc = 0x01 << 8 | keys::Esc;
inline constexpr uint16_t Up = keys::Up << 8;
inline constexpr uint16_t Down = keys::Down << 8;
inline constexpr uint16_t Left = keys::Left << 8;
inline constexpr uint16_t Home = keys::Home << 8;
inline constexpr uint16_t End = keys::End << 8;
inline constexpr uint16_t PgUp = keys::PgUp << 8;
inline constexpr uint16_t PgDn = keys::PgDn << 8;
inline constexpr uint16_t F1 = keys::F1 << 8;
inline constexpr uint16_t CtrlC = 0x2E << 8 | 3;
// Ctrl-Break leaves this word in the BIOS buffer; a scenario names the key by it.
inline constexpr uint16_t CtrlBreak = 0x0000;
inline constexpr uint16_t LetterH = 0x23 << 8 | 'H';
inline constexpr uint16_t LetterX = 0x2D << 8 | 'x';

// The exit codes a batch file can tell apart (0, the refusals' 1 and 8, Ctrl-Break's 255).
inline constexpr int OtherExitCode = -1;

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
  // Files made read-only (for DOS: the read-only attribute, or its host folder's mode).
  std::set<std::string> readOnly = {};
  // The DOS version reported during the run, major and minor ("3 10" for 3.10), or the
  // DOS's own.
  std::string dosVersion = "";
  // When not negative, NOCOMMIT.COM answers every commit call (INT 21h AH=68h) with
  // "invalid function", as a DOS without it does; the count of calls expected.
  int commitCalls = -1;
};

// Test names and messages show a scenario by its name.
void PrintTo(const Scenario& scenario, std::ostream* out);

// The scenarios every DOS suite runs, with their files on drive C:.
std::vector<Scenario> Scenarios();

// The same scenario with every name, argument and the command line on another drive.
Scenario OnDrive(Scenario scenario, char drive);

Bytes Sample();
std::string Hex(unsigned value, int digits);

// Where a DOS name on drive lies, relative to that drive's root folder. A name without a
// drive is on the current one, whose root is the current folder.
std::filesystem::path PathOnDrive(std::string dosName, char drive);

// Those of files that lie on drive, by their place on it.
std::map<std::filesystem::path, Bytes> FilesOnDrive(const Files& files, char drive);

// Batch lines that leave the exit code of the program just run in RC.TXT, and the code
// read back from it (OtherExitCode when none was noted).
std::vector<std::string> NoteExitCode();
int ExitCodeOf(const Bytes& noted);

// What a DOS run left behind: the screen, the BIOS state, the exit code, the files.
struct DosResult {
  Bytes screen;         // 2,000 cells: character, attribute
  Bytes page0;          // the same of display page 0
  Bytes page0Before;    // display page 0 before the run, where another page is the active one
  Bytes bios;           // 0040:0040 to 0040:00FF
  Bytes vectors;        // the interrupt vectors
  Bytes vectorsBefore;  // the vectors just before the program, where dumped
  int exitCode = OtherExitCode;
  std::map<std::filesystem::path, Bytes> files;
  std::set<std::filesystem::path> readOnly;  // those of the files still read-only
};

// The dumps' and notes' names: the dumps from before a run end in 0.
bool IsTestFile(const std::string& name);

// The batch lines of a scenario's run: KEYS.COM sets the video mode and the display page
// and puts the keys into the BIOS buffer; SCRDUMP.COM dumps the vectors and display page
// 0 before the program and everything after it; NOCOMMIT.COM where commit calls are
// counted; the exit code noted. Lines of the DOS's own go just before the program
// (before) and after its exit code is noted (after).
std::vector<std::string> ScenarioBatch(const Scenario& scenario, uint8_t videoMode,
                                       const std::vector<uint16_t>& keys,
                                       const std::vector<std::string>& before = {},
                                       const std::vector<std::string>& after = {});

// What the batch's dumps and notes in folder say, the files not yet read.
DosResult ReadDumps(const std::filesystem::path& folder);

// The screen as rows of text, for messages: code page 437 bytes shown as they are, with
// the box-drawing characters in the ASCII range replaced by '#'.
std::string ScreenText(const Bytes& screen);
Bytes CellsOf(const Screen& screen);
std::string FirstDifference(const Bytes& dos, const Bytes& host);

// What stands in on the host for a DOS machine's disks and keyboard beyond the scenario's
// files and keys: file requests that fail, and a Ctrl-Break that arrives while a file is
// being opened.
struct HostSetup {
  std::vector<MemoryFiles::Fault> faults = {};
  std::string breakAtOpen = "";
};

// The host build's run of a scenario on the in-memory platform.
struct HostResult {
  RunResult run;
  Files files;
  std::vector<MemoryFiles::Entry> requests;
  int codesLeft = 0;    // key codes the run never read (an extended key is two)
  Bytes screenAtBreak;  // the cells when a break arrived during an open, as CellsOf gives them
};
HostResult RunOnHost(const Scenario& scenario, const HostSetup& setup = {});

// The scenario's keys without those at the end that the host run never read.
std::vector<uint16_t> KeysRead(const Scenario& scenario, const HostResult& host);

// The command line after the program's name, as typed.
std::string CommandLine(const Scenario& scenario);

// The DOS run against the host run: the screen cell for cell, the exit code, the video
// mode wanted, the cursor's place and shape, the commit calls where counted, the interrupt
// vectors put back where dumped before the run too, and the files on drive (their names and bytes;
// a read-only one still read-only).
void ExpectSameAsHost(const DosResult& dos, const HostResult& host, const Scenario& scenario,
                      uint8_t mode, char drive);

}  // namespace veskor::testing

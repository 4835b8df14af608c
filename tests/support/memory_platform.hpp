// The in-memory platform of the tests: a display that records nothing beyond the console's
// own screen model, a scripted keyboard, files kept in memory with failures on demand, and
// a process end (reached only by a break) that unwinds back to the test.
#pragma once

#include <stdint.h>

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/program.hpp"
#include "console/console.hpp"
#include "platform/services.hpp"
#include "support/keys.hpp"

namespace veskor::testing {

class MemoryDisplay final : public Display {
 public:
  // One cell put on the display, in the order the console put them.
  struct Put {
    ScreenPosition at;
    Cell cell;
  };
  void PutCell(ScreenPosition at, Cell cell) override {
    ++cellsPut;
    puts.push_back(Put{at, cell});
  }
  void PlaceCursor(ScreenPosition) override {}
  void ShowCursor(bool) override {}
  void Beep() override { ++beeps; }
  void Flush() override { ++flushes; }
  int cellsPut = 0;
  int beeps = 0;
  int flushes = 0;
  std::vector<Put> puts;
};

// Keys as the BIOS would deliver them; an extended key is pushed as 27 and its scan code.
// When the script runs out the keyboard raises OutOfKeys, so a test never hangs.
class ScriptedKeyboard final : public Keyboard {
 public:
  struct OutOfKeys {};
  void Push(std::initializer_list<int> codes) {
    for (int c : codes) keys.push_back(static_cast<uint8_t>(c));
  }
  void PushExtended(uint8_t scanCode) { Push({keys::Esc, scanCode}); }
  // A break arrives once the given number of further keys has been read.
  void BreakAfter(int keysRead) { breakAfter = keysRead; }

  bool KeyWaiting() override { return !keys.empty(); }
  int16_t NextKey() override {
    if (breakAfter == 0) {
      breakPending = true;
      breakAfter = -1;
      return BreakCode;
    }
    if (keys.empty()) throw OutOfKeys{};
    if (breakAfter > 0) --breakAfter;
    const uint8_t k = keys.front();
    keys.pop_front();
    ++keysRead;
    return k;
  }
  bool BreakPending() override { return breakPending; }
  void AcknowledgeBreak() override {
    breakPending = false;
    keys.clear();
  }

  std::deque<uint8_t> keys;
  bool breakPending = false;
  int breakAfter = -1;
  int keysRead = 0;
};

// Thrown by the process end, which only a break reaches from within the core (every
// other end comes back from RunProgram as its exit code), so that the test goes on.
struct BreakEnded {
  int code;
};

class MemoryProcess final : public Process {
 public:
  [[noreturn]] void Exit(uint8_t code) override { throw BreakEnded{code}; }
};

// DOS file services over files kept in memory. Each request (open, the save's open, read,
// write, close) is numbered from 1 across the run; any one of them can be made to fail
// with a raw code, or a read or write to transfer fewer bytes than asked. The save's open
// finds only a file whose bytes are still those it had at its last read. A write-protect
// failure (150) of the save's write or close leaves the file as the save found it.
// The file requests of a whole run that takes its choice from the command line, in order
// and counted from 1, as a Fault counts them.
namespace run_request {
inline constexpr int ProbeOpen = 1;
inline constexpr int ProbeClose = 2;
inline constexpr int LoadOpen = 3;
inline constexpr int LoadRead = 4;
inline constexpr int LoadClose = 5;
inline constexpr int SaveOpen = 6;
inline constexpr int SaveWrite = 7;
inline constexpr int SaveClose = 8;
}  // namespace run_request

class MemoryFiles final : public FileServices {
 public:
  enum class Request { Open, OpenForSave, Read, Write, Close };
  struct Fault {
    int request = 0;                // which request, counted from 1
    bool fromThereOn = false;       // every request from that one on
    uint16_t code = 0;              // raw code left pending (0: none)
    std::optional<uint16_t> count;  // for a read or write: the count transferred instead

    // Whether the fault acts on request number (counted from 1); every file layer of the
    // tests and the sweep's expectations ask this one rule.
    bool Covers(int number) const { return number == request || (fromThereOn && number > request); }
  };
  struct Entry {
    Request request;
    std::string name;
    uint16_t code;
  };

  std::map<std::string, std::vector<uint8_t>> files;
  // Files that may not be opened for writing: every open of one (and each opens for
  // writing) is refused with "access denied", as DOS refuses a read-only file.
  std::set<std::string> readOnly;
  std::vector<Fault> faults;
  std::vector<Entry> log;
  // Called at each request before it is served, for what happens meanwhile (a key).
  std::function<void(const Entry&)> onRequest;

  FileHandle OpenReadWrite(const FileName& name) override;
  FileHandle OpenForSave(const FileName& name) override;
  uint16_t Read(FileHandle handle, ImageBytes& into, uint16_t count) override;
  uint16_t Write(FileHandle handle, const ImageBytes& from, uint16_t count) override;
  void Close(FileHandle handle) override;

  int RequestCount() const { return static_cast<int>(log.size()); }
  // Handles still open: a run that ended normally leaves none.
  int OpenHandles() const;

 private:
  const Fault* Next(Request request, const std::string& name);
  struct Handle {
    std::string name;
    bool open = false;
    std::optional<std::vector<uint8_t>> atSave;  // a save's handle: the bytes at its open
  };
  // Logs a request on handle and finds its fault; the handle when it is open, else null
  // with "invalid handle" left pending.
  Handle* Lookup(Request request, FileHandle handle, const Fault*& fault);
  std::vector<Handle> handles_;
  std::map<std::string, std::vector<uint8_t>> loaded_;  // each file's bytes at its last read
};

// A console on the in-memory display, keyboard and process.
struct MemoryConsole {
  MemoryDisplay display;
  ScriptedKeyboard keyboard;
  MemoryProcess process;
  Console console{display, keyboard, process};
};

// One whole run of the program on the in-memory platform.
struct RunResult {
  // As DOS and the page end: ExitNormal for every end the program takes, the break's code.
  int exitCode = -1;
  RunEnd end = RunEnd::NotReconfigured;  // how the run ended, when it was not by a break
  bool outOfKeys = false;
  Screen screen;
};

// The objects of one run; too large for a test's stack, so tests keep one of these. The
// one way a test runs the whole program: on the in-memory files, or on another file layer.
struct MemoryRun {
  MemoryConsole io;
  MemoryFiles files;
  RunObjects objects;
  // The host's rule when set to EndsSearch; DOS's and the page's by default.
  FailedName failedName = FailedName::TriesOthers;
  RunResult Run(const std::vector<std::string>& arguments) { return RunOn(files, arguments); }
  RunResult RunOn(FileServices& layer, const std::vector<std::string>& arguments);
};

// The screen's rows as text (code page 437 bytes, trailing blanks kept: 80 each).
std::vector<std::string> RowTexts(const Screen& screen);
// The screen's rows as text with trailing blanks removed, for readable expectations.
std::vector<std::string> TrimmedRows(const Screen& screen);
// The foreground colour of each cell of a row, as a hex digit per column.
std::string ForegroundRow(const Screen& screen, int row);

}  // namespace veskor::testing

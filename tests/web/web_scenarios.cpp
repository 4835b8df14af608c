// The web suite's table of scenarios, each with what the host build's in-memory run of
// the same command line and keys gives: every cell, the cursor, the exit code and the
// bytes saved. Printed as JSON for web_test.py, which plays each scenario on veskor.html
// in real Chromium, Firefox and WebKit and compares.
//
// A scenario's actions are what the page gets (key names, clicks on list rows, on-screen
// buttons); each carries the PC keys it stands for, which the host run receives.
#include <stdio.h>

#include <memory>
#include <string>
#include <vector>

#include "cp437.hpp"
#include "driver/driver_image.hpp"
#include "driver_builder.hpp"
#include "platform/result_codes.hpp"
#include "platform/services.hpp"
#include "support/keys.hpp"
#include "support/memory_platform.hpp"

namespace veskor::testing {
namespace {

using Bytes = std::vector<uint8_t>;

struct Action {
  std::string kind;        // "key" (a key name), "click" (a 0-based screen row), "pad" (a button)
  std::string value;       // the key's name, the row, the button
  std::vector<int> codes;  // the PC keys it stands for; Keyboard::BreakCode is Ctrl-Break
};

Action Key(const std::string& name, std::vector<int> codes) {
  return Action{"key", name, std::move(codes)};
}
Action Extended(const std::string& name, uint8_t scanCode) {
  return Key(name, {keys::Esc, scanCode});
}
const Action EnterKey = Key("Enter", {keys::Enter});
const Action EscKey = Key("Esc", {keys::Esc});
const Action DownKey = Extended("Down", keys::Down);
const Action UpKey = Extended("Up", keys::Up);

Action Click(int row0, std::vector<int> codes) {
  return Action{"click", std::to_string(row0), std::move(codes)};
}
Action Pad(const std::string& button, std::vector<int> codes) {
  return Action{"pad", button, std::move(codes)};
}

struct Scenario {
  std::string name;
  std::string fileName;  // the picked file's name, in code page 437
  Bytes file;
  std::string choice;  // the configuration field; empty: left empty
  std::vector<Action> actions;
  bool touch = false;  // the page as a touch screen shows it (the on-screen keys)
  // Empty: picked with the file input, so the save is a download. Otherwise dropped, and
  // the browser hands the page the file itself: the save writes it in place where the
  // browser's setting for writing to files is "allowed", and fails where it is "blocked".
  std::string drop = "";
  std::vector<MemoryFiles::Fault> faults = {};  // what the host run meets instead
  // The browser cannot read the chosen file (NotReadableError, as for a file removed or
  // locked after it was chosen).
  bool unreadable = false;
  // Bytes added to the end of the file on disk after the load, before the first action.
  size_t grow = 0;
  // Empty: the file is picked or dropped itself. Otherwise the file lies inside a floppy
  // image made by mkfs.fat and mcopy, at the DOS path fileName: "alone", so that the page
  // takes it at once, or "among" other drivers, so that the test picks it from the list.
  std::string image = "";
};

Bytes Driver(const tools::DriverLayout& layout) {
  return tools::BuildDriver(layout).bytes;
}

std::vector<Scenario> Scenarios() {
  const Bytes sample = Driver(tools::SampleLayout());

  tools::DriverLayout single = tools::SampleLayout();
  single.descriptions = {"IRQ 3, I/O Base 300h, Memory D000h"};

  tools::DriverLayout sixteen = tools::SampleLayout();
  sixteen.currentChoice = 5;
  sixteen.descriptions.clear();
  for (int k = 0; k < 16; ++k) {
    sixteen.descriptions.push_back("IRQ " + std::to_string(2 + k % 14) + ", I/O Base " +
                                   std::to_string(200 + 20 * k) + "h, \xB3 Memory");
  }

  // Every glyph that a description can show: all codes but 0 (the end of a text) and the
  // four that the console acts on (bell, backspace, line feed, carriage return).
  tools::DriverLayout glyphs = tools::SampleLayout();
  glyphs.descriptions.clear();
  std::string text;
  for (int c = 1; c < 256; ++c) {
    if (c == 7 || c == 8 || c == 10 || c == 13) continue;
    text.push_back(static_cast<char>(c));
    if (text.size() == 48) {
      glyphs.descriptions.push_back(text);
      text.clear();
    }
  }
  glyphs.descriptions.push_back(text);
  glyphs.cardVersion = "D-Link DE-650 \xC9\xCD\xBB \xB0\xB1\xB2\xDB \x01\x02\x03 \x7F \xFF!";

  const tools::DriverLayout tooLarge = tools::SampleLayoutOfSize(MaxDriverSize);
  const tools::DriverLayout largest = tools::SampleLayoutOfSize(MaxDriverSize - 1);
  const Bytes notADriver = tools::NotADriver();

  const Action ctrlC = Key("CtrlC", {Keyboard::BreakCode});
  const Action ctrlBreak = Key("CtrlBreak", {Keyboard::BreakCode});

  return {
      {"ChoiceFromField", "IPX.COM", sample, "2", {}},
      {"ChoiceOutOfRangeShowsList", "IPX.COM", sample, "16", {DownKey, EnterKey}},
      {"LowerCaseName", "ipx.com", sample, "3", {}},
      {"NameWithoutExtension", "NE2000", sample, "1", {}},
      {"OtherExtension", "DRIVER.BIN", sample, "0", {}},
      // A name beyond ASCII reaches the core in code page 437, as DOS would show it.
      {"NameInCodePage437", "TREIBER-\x8E\x94.COM", sample, "2", {}},
      {"UsageFromField", "IPX.COM", sample, "?", {}},
      {"NotADriver", "IPX.COM", notADriver, "", {}},
      {"EmptyFile", "IPX.COM", {}, "", {}},
      {"TooLarge", "IPX.COM", Driver(tooLarge), "1", {}},
      {"LargestDriver", "IPX.COM", Driver(largest), "2", {}},
      {"SingleConfiguration", "IPX.COM", Driver(single), "", {}},
      {"SixteenEnter", "IPX.COM", Driver(sixteen), "", {EnterKey}},
      {"MovesAndEnter",
       "IPX.COM",
       sample,
       "",
       {DownKey, DownKey, DownKey, DownKey, UpKey, Extended("Home", keys::Home),
        Extended("End", keys::End), Extended("PgUp", keys::PgUp), Extended("PgDn", keys::PgDn),
        UpKey, Extended("Left", keys::Left), Extended("F1", keys::F1), Key("x", {'x'}), EnterKey}},
      {"Escape", "IPX.COM", sample, "", {DownKey, EscKey}},
      {"CtrlC", "IPX.COM", sample, "", {DownKey, ctrlC}},
      {"CtrlBreak", "IPX.COM", sample, "", {UpKey, ctrlBreak}},
      {"AllGlyphs", "IPX.COM", Driver(glyphs), "", {EscKey}},
      // Configuration k is on 0-based row 7 + k; the sample highlights 1 at first, the
      // sixteen 5.
      {"ClickRowThenAgainSaves",
       "IPX.COM",
       sample,
       "",
       {Click(10, {keys::Esc, keys::Down, keys::Esc, keys::Down}), Click(10, {keys::Enter})}},
      {"ClickUpwardsThenEsc",
       "IPX.COM",
       Driver(sixteen),
       "",
       {Click(9, {keys::Esc, keys::Up, keys::Esc, keys::Up, keys::Esc, keys::Up}), Click(3, {}),
        EscKey}},
      // The frame's lines above and below the list are no entry: a click there does nothing.
      {"ClickFrameIsNoEntry", "IPX.COM", sample, "", {Click(6, {}), Click(11, {}), EscKey}},
      {"OnScreenKeys",
       "IPX.COM",
       sample,
       "",
       {Pad("down", {keys::Esc, keys::Down}), Pad("down", {keys::Esc, keys::Down}),
        Pad("up", {keys::Esc, keys::Up}), Pad("enter", {keys::Enter})},
       true},
      {"OnScreenEsc", "IPX.COM", sample, "", {Pad("esc", {keys::Esc})}, true},
      {"InPlaceChoice", "IPX.COM", sample, "3", {}, false, "allowed"},
      {"InPlaceFromList",
       "Ipx.Com",
       Driver(sixteen),
       "",
       {UpKey, UpKey, EnterKey},
       false,
       "allowed"},
      {"InPlaceEscapeLeavesIt", "IPX.COM", sample, "", {DownKey, EscKey}, false, "allowed"},
      // Inside disk images: the run names the driver by its DOS path in the image.
      {.name = "ImageChoiceFromField",
       .fileName = "NET\\IPX.COM",
       .file = sample,
       .choice = "2",
       .actions = {},
       .image = "among"},
      {.name = "ImageList",
       .fileName = "NWCLIENT\\IPX.COM",
       .file = Driver(sixteen),
       .choice = "",
       .actions = {DownKey, EnterKey},
       .image = "alone"},
      {.name = "ImageEscape",
       .fileName = "IPX.COM",
       .file = sample,
       .choice = "",
       .actions = {DownKey, EscKey},
       .image = "alone"},
      {.name = "ImageInPlace",
       .fileName = "NET\\IPX.COM",
       .file = sample,
       .choice = "3",
       .actions = {},
       .drop = "allowed",
       .image = "among"},
      {.name = "ImageInPlaceFromList",
       .fileName = "IPX.COM",
       .file = Driver(sixteen),
       .choice = "",
       .actions = {UpKey, EnterKey},
       .drop = "allowed",
       .image = "alone"},
      // Where writing is refused, the save fails as a DOS save to a locked file does.
      {"InPlaceRefused",
       "IPX.COM",
       sample,
       "",
       {DownKey, EnterKey},
       false,
       "blocked",
       {{run_request::SaveOpen, false, dos_code::AccessDenied, std::nullopt}}},
      // An image the browser will not let the page write is a write-protected disk.
      {.name = "ImageInPlaceRefused",
       .fileName = "NET\\IPX.COM",
       .file = sample,
       .choice = "",
       .actions = {DownKey, EnterKey},
       .drop = "blocked",
       .faults = {{run_request::SaveWrite, false, dos_code::WriteProtected, 0}},
       .image = "alone"},
      // A file the browser cannot read is one the core may not open, as on the host.
      {.name = "Unreadable",
       .fileName = "IPX.COM",
       .file = sample,
       .choice = "2",
       .actions = {},
       .faults = {{run_request::ProbeOpen, true, dos_code::AccessDenied, std::nullopt}},
       .unreadable = true},
      // A file that grew on disk after the load is not written over, as on the host.
      {.name = "InPlaceGrownOnDisk",
       .fileName = "IPX.COM",
       .file = sample,
       .choice = "",
       .actions = {DownKey, EnterKey},
       .drop = "allowed",
       .faults = {{run_request::SaveOpen, false, dos_code::ChangedSinceLoad, std::nullopt}},
       .grow = 1000},
  };
}

struct Expected {
  RunResult run;
  bool saved = false;
  Bytes savedBytes;
};

Expected RunOnHost(const Scenario& scenario) {
  auto run = std::make_unique<MemoryRun>();
  run->files.files[scenario.fileName] = scenario.file;
  run->files.faults = scenario.faults;
  int pushed = 0;
  for (const Action& action : scenario.actions) {
    for (int code : action.codes) {
      if (code == Keyboard::BreakCode) {
        if (run->io.keyboard.breakAfter < 0) run->io.keyboard.BreakAfter(pushed);
      } else {
        run->io.keyboard.Push({code});
        ++pushed;
      }
    }
  }
  std::vector<std::string> arguments = {scenario.fileName};
  if (!scenario.choice.empty()) arguments.push_back(scenario.choice);
  Expected expected;
  expected.run = run->Run(arguments);
  // The page saves at the close of the save, as the host's save commits there.
  bool created = false;
  for (const MemoryFiles::Entry& entry : run->files.log) {
    if (entry.request == MemoryFiles::Request::OpenForSave && entry.code == 0) created = true;
    if (entry.request == MemoryFiles::Request::Close && entry.code == 0 && created)
      expected.saved = true;
  }
  if (expected.saved) expected.savedBytes = run->files.files[scenario.fileName];
  return expected;
}

std::string Hex(const Bytes& bytes) {
  static const char HexDigits[] = "0123456789abcdef";
  std::string text;
  for (uint8_t b : bytes) {
    text.push_back(HexDigits[b >> 4]);
    text.push_back(HexDigits[b & 15]);
  }
  return text;
}

std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c < 0x20) {
      char escaped[8];
      snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out + "\"";
}

void Print(const Scenario& scenario, const Expected& expected, bool last) {
  const Screen& screen = expected.run.screen;
  Bytes attributes;
  std::string rows;
  for (int r = 0; r < ScreenRows; ++r) {
    std::string row;
    for (int c = 0; c < ScreenColumns; ++c) {
      attributes.push_back(screen.cells[r][c].attribute);
      row += Cp437ToUtf8(screen.cells[r][c].character);
    }
    rows += (r > 0 ? ", " : "") + Quoted(row);
  }
  std::string actions;
  for (const Action& action : scenario.actions) {
    actions += (actions.empty() ? "" : ", ") + std::string("{\"kind\": ") + Quoted(action.kind) +
               ", \"value\": " + Quoted(action.value) + "}";
  }
  std::string fileName;
  for (unsigned char c : scenario.fileName) fileName += Cp437ToUtf8(c);
  printf("{\"name\": %s, \"fileName\": %s, \"file\": \"%s\", \"choice\": %s, \"touch\": %s,\n",
         Quoted(scenario.name).c_str(), Quoted(fileName).c_str(), Hex(scenario.file).c_str(),
         Quoted(scenario.choice).c_str(), scenario.touch ? "true" : "false");
  printf(" \"drop\": %s, \"image\": %s, \"actions\": [%s], \"unreadable\": %s, \"grow\": %zu,\n",
         Quoted(scenario.drop).c_str(), Quoted(scenario.image).c_str(), actions.c_str(),
         scenario.unreadable ? "true" : "false", scenario.grow);
  printf(" \"outOfKeys\": %s, \"exitCode\": %d,\n", expected.run.outOfKeys ? "true" : "false",
         expected.run.exitCode);
  printf(" \"cursor\": {\"row\": %d, \"column\": %d, \"visible\": %s},\n", screen.cursor.row - 1,
         screen.cursor.column - 1, screen.cursorVisible ? "true" : "false");
  printf(" \"saved\": %s,\n",
         expected.saved ? ("\"" + Hex(expected.savedBytes) + "\"").c_str() : "null");
  printf(" \"attributes\": \"%s\",\n \"rows\": [%s]}%s\n", Hex(attributes).c_str(), rows.c_str(),
         last ? "" : ",");
}

}  // namespace
}  // namespace veskor::testing

int main() {
  using namespace veskor::testing;
  const std::vector<Scenario> scenarios = Scenarios();
  printf("[\n");
  for (size_t i = 0; i < scenarios.size(); ++i)
    Print(scenarios[i], RunOnHost(scenarios[i]), i + 1 == scenarios.size());
  printf("]\n");
  return 0;
}

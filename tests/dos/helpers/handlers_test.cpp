// HANDTEST.COM, a test helper: checks VESKOR's interrupt handlers and keyboard inside
// DOS. DOSBox never raises a critical error and does not hand Ctrl-C to INT 23h, so the
// test raises the interrupts itself, as DOS and the BIOS would, and looks at what the
// file layer and the keyboard make of them. One line per check, "PASS name" or
// "FAIL name", then "DONE"; redirect standard output to keep them.
#include "bios.hpp"
#include "dos_console.hpp"
#include "dos_files.hpp"
#include "helper_text.hpp"
#include "interrupts.hpp"

using namespace veskor;
using namespace veskor::dos;

extern "C" {
// fail_calls_handler.S
extern uint32_t fail_calls_old_int21;
extern uint16_t fail_commit_code;
extern uint16_t fail_close_code;
void fail_calls_handler();
}

namespace {

int failures = 0;

void Check(bool ok, const char* name) {
  if (!ok) ++failures;
  helpers::Print(ok ? "PASS " : "FAIL ");
  helpers::PrintLine(name);
}

void CheckValue(uint16_t got, uint16_t want, const char* name) {
  Check(got == want, name);
  if (got != want) {
    helpers::Print("     got ");
    helpers::PrintHex(got, 4);
    helpers::Print(", want ");
    helpers::PrintHex(want, 4);
    helpers::Print("\r\n");
  }
}

// Raises INT 24h as DOS does for a critical error: AH the allowed answers, DI the error
// number. Returns the handler's answer in AL.
uint8_t RaiseCriticalError(uint8_t allowed, uint16_t di) {
  uint16_t ax = static_cast<uint16_t>(allowed << 8);
  asm volatile("int $0x24" : "+a"(ax) : "D"(di) : "cc", "memory");
  return static_cast<uint8_t>(ax);
}

void RaiseBreak(bool fromBios) {
  if (fromBios) {
    asm volatile("int $0x1B" : : : "cc", "memory");
  } else {
    asm volatile("int $0x23" : : : "cc", "memory");
  }
}

// The pending code after opening a file that does not exist.
uint16_t FailedOpenCode(DosFiles& files) {
  files.OpenReadWrite(FileName("NOSUCH.XYZ"));
  return files.TakeResult();
}

void CriticalErrors() {
  DosFiles files;
  // Allowed answers: bit 3 fail, bit 4 retry, bit 5 ignore; bit 0 a write.
  struct Case {
    uint8_t allowed;
    uint16_t di;
    uint16_t code;
    const char* name;
  };
  static const Case Cases[] = {
      {0x39, 0x0000, 150, "write-protected disk fails the call with 150"},
      {0x38, 0x0002, 152, "drive not ready fails the call with 152"},
      {0x38, 0x000C, 162, "general failure fails the call with 162"},
      {0x38, 0x7F0C, 162, "only the low byte of DI counts"},
  };
  for (const Case& c : Cases) {
    CheckValue(RaiseCriticalError(c.allowed, c.di), 3, "the handler answers fail (AL=3)");
    CheckValue(FailedOpenCode(files), c.code, c.name);
    CheckValue(FailedOpenCode(files), 2, "the next request has its own code again");
  }

  // A request that succeeds leaves 0, and no critical code carries over to the next one.
  RaiseCriticalError(0x38, 0x0002);
  const FileHandle handle = files.OpenReadWrite(FileName("HANDTEST.COM"));
  CheckValue(files.TakeResult(), 0, "a successful request leaves 0");
  files.Close(handle);
  CheckValue(files.TakeResult(), 0, "the close leaves 0");
  CheckValue(FailedOpenCode(files), 2, "no critical code carries over a success");

  // Where DOS allows no failure it ends the program instead, which puts back only INT 23h
  // and INT 24h: the handler has put back the Ctrl-Break vector itself.
  const uint32_t ours = GetVector(0x1B);
  CheckValue(RaiseCriticalError(0x30, 0x0002), 3, "the handler answers fail where DOS aborts");
  Check(GetVector(0x1B) == veskor_old_int1b, "an abort finds the Ctrl-Break vector put back");
  SetVector(0x1B, ours);
  TakeCriticalCode();
}

// The save's close commits the file and then closes it, and reports the first of the two
// failures: the commit's says more than the close's that follows it.
void FailedCommitAndClose() {
  struct Case {
    uint16_t commit;
    uint16_t close;
    uint16_t code;
    const char* name;
  };
  static const Case Cases[] = {
      {dos_code::AccessDenied, dos_code::InvalidHandle, dos_code::AccessDenied,
       "a failed commit and a failed close report the commit's code"},
      {0, dos_code::InvalidHandle, dos_code::InvalidHandle,
       "a failed close after a commit reports the close's code"},
  };
  DosFiles files;
  // SAVETEST.BIN is made by the batch file before the run. A save goes only over a file
  // that was read, so it is read first, into the free memory 64 KiB above the program.
  const FileName name("SAVETEST.BIN");
  ImageBytes bytes;
  bytes.Place(static_cast<uint16_t>(CodeSegment() + 0x1000));
  const FileHandle loaded = files.OpenReadWrite(name);
  files.Read(loaded, bytes, 64);
  files.Close(loaded);
  CheckValue(files.TakeResult(), 0, "SAVETEST.BIN is read");
  for (const Case& c : Cases) {
    const FileHandle handle = files.OpenForSave(name);
    CheckValue(files.TakeResult(), 0, "the save opens SAVETEST.BIN");
    fail_calls_old_int21 = GetVector(0x21);
    fail_commit_code = c.commit;
    fail_close_code = c.close;
    SetVector(0x21, Here(fail_calls_handler));
    files.Close(handle);
    SetVector(0x21, fail_calls_old_int21);
    CheckValue(files.TakeResult(), c.code, c.name);
  }
}

void Breaks() {
  DosKeyboard keyboard;
  static const bool FromBios[] = {true, false};
  for (bool fromBios : FromBios) {
    Check(!keyboard.BreakPending(), "no break before the interrupt");
    StuffKey(0x1C0D);
    StuffKey(0x4800);
    // The BIOS notes a Ctrl-Break from the keyboard in its data before it calls INT 1Bh.
    if (fromBios) PokeByte(BiosData, BreakByte, PeekByte(BiosData, BreakByte) | 0x80);
    RaiseBreak(fromBios);
    Check(keyboard.BreakPending(), fromBios ? "INT 1Bh sets the break" : "INT 23h sets the break");
    Check(keyboard.NextKey() == Keyboard::BreakCode, "a key read during a break returns BreakCode");
    keyboard.AcknowledgeBreak();
    Check(!keyboard.BreakPending(), "the acknowledgement clears the break");
    Check(!keyboard.KeyWaiting(), "the acknowledgement drops the waiting keys");
    Check((PeekByte(BiosData, BreakByte) & 0x80) == 0,
          "the acknowledgement clears the BIOS's Ctrl-Break flag");
  }

  // Ctrl-C read from the BIOS is a break as well; Ctrl-Break's 0000h marker is no key.
  StuffKey(0x2E03);
  Check(keyboard.NextKey() == Keyboard::BreakCode && keyboard.BreakPending(),
        "Ctrl-C read from the BIOS is a break");
  keyboard.AcknowledgeBreak();
  StuffKey(0x0000);
  Check(!keyboard.KeyWaiting(), "the Ctrl-Break marker is no waiting key");
  StuffKey(0x0000);
  StuffKey(0x1C0D);
  CheckValue(static_cast<uint16_t>(keyboard.NextKey()), 13, "the marker is skipped");
}

void Keys() {
  DosKeyboard keyboard;
  StuffKey(0x4800);  // Up: character code 0, scan code 72
  StuffKey(0x011B);  // Esc
  StuffKey(0x2348);  // H
  Check(keyboard.KeyWaiting(), "a key waits");
  CheckValue(static_cast<uint16_t>(keyboard.NextKey()), 27, "an extended key starts with 27");
  Check(keyboard.KeyWaiting(), "its scan code waits");
  CheckValue(static_cast<uint16_t>(keyboard.NextKey()), 72, "then comes its scan code");
  CheckValue(static_cast<uint16_t>(keyboard.NextKey()), 27, "Esc is 27");
  Check(keyboard.KeyWaiting(), "the key typed after Esc waits");
  CheckValue(static_cast<uint16_t>(keyboard.NextKey()), 'H', "then comes that key");
  Check(!keyboard.KeyWaiting(), "nothing waits at the end");
}

}  // namespace

extern "C" [[noreturn]] void DosMain() {
  const uint32_t before = GetVector(0x1B);
  InstallInterruptHandlers();
  Check(GetVector(0x1B) != before, "INT 1Bh is taken over");
  CriticalErrors();
  FailedCommitAndClose();
  Breaks();
  Keys();
  RestoreInterruptHandlers();
  Check(GetVector(0x1B) == before, "the end puts INT 1Bh back");
  helpers::PrintLine(failures == 0 ? "DONE" : "DONE WITH FAILURES");
  Terminate(failures == 0 ? 0 : 1);
}

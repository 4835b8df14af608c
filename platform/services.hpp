// What the portable core needs from an operating system. Each build (the POSIX host,
// the DOS .COM, the tests) supplies one implementation of each interface in its entry
// point; the core sees only these declarations. ImageBytes comes from the include folder
// of the platform being built.
#pragma once

#include <stdint.h>

#include "image_bytes.hpp"
#include "platform/pending_result.hpp"
#include "platform/text.hpp"

namespace veskor {

// A DOS file handle, or whatever the host uses in its place.
using FileHandle = int16_t;

// DOS file services. Every request leaves a raw result code pending (platform/
// result_codes.hpp); TakeResult hands it over and resets it to 0.
class FileServices : public PendingResult {
 public:
  // INT 21h 3Dh, access mode 2: an existing file for reading and writing.
  virtual FileHandle OpenReadWrite(const FileName& name) = 0;
  // The driver for the save, under the same name, overwritten in place (never emptied
  // first, never created): only the file that the last read came from, as it was then.
  // If the name now leads to another file, or that file was changed, grew, shrank or went
  // away since the read, nothing is opened and ChangedSinceLoad is left pending.
  virtual FileHandle OpenForSave(const FileName& name) = 0;
  // One read request into the image from offset 0; returns the count read. The file layer
  // keeps what identifies the file and its contents at this read, for the save's check.
  virtual uint16_t Read(FileHandle handle, ImageBytes& into, uint16_t count) = 0;
  // One write request of the image's first count bytes; returns the count written.
  virtual uint16_t Write(FileHandle handle, const ImageBytes& from, uint16_t count) = 0;
  // Closing the save's handle commits the save: the file is cut to the length written
  // where it is longer, and flushed to the disk; a failure of either is this request's
  // result.
  virtual void Close(FileHandle handle) = 0;

 protected:
  ~FileServices() = default;
};

// One cell of the 80x25 text screen: a code page 437 character and a PC attribute
// (bits 0-3 foreground, 4-6 background, 7 blink).
struct Cell {
  uint8_t character = ' ';
  uint8_t attribute = 0x07;
  bool operator==(const Cell&) const = default;
};

inline constexpr uint8_t ScreenColumns = 80;
inline constexpr uint8_t ScreenRows = 25;

// A cell of the screen. This is the one way to name a cell, in the console's operations,
// its screen model and the Display below: columns 1 to ScreenColumns from the left, rows
// 1 to ScreenRows from the top, column before row, as the screen's own texts count them.
// Built as {.column = c, .row = r}, so a swapped pair does not compile. Only a
// platform's hardware edge (video memory, the BIOS cursor) counts from 0, and converts
// there.
struct ScreenPosition {
  uint8_t column = 1;
  uint8_t row = 1;
  bool operator==(const ScreenPosition&) const = default;
};

// Shows what the console's screen model holds.
class Display {
 public:
  virtual void PutCell(ScreenPosition at, Cell cell) = 0;
  virtual void PlaceCursor(ScreenPosition at) = 0;
  virtual void ShowCursor(bool visible) = 0;
  virtual void Beep() = 0;
  // Makes everything put so far visible; called before every key read and at the end.
  virtual void Flush() = 0;

 protected:
  ~Display() = default;
};

// The PC keyboard as the BIOS delivers it.
class Keyboard {
 public:
  // Returned by NextKey when a break arrived instead of a key.
  static constexpr int16_t BreakCode = -1;

  virtual bool KeyWaiting() = 0;
  // Waits for one key: a character code, an extended key as 27 followed on the next
  // call by its scan code; or BreakCode.
  virtual int16_t NextKey() = 0;
  // Ctrl-Break (Ctrl-C on a host terminal) was pressed and not yet acknowledged.
  virtual bool BreakPending() = 0;
  // Clears the break and drops every key still waiting.
  virtual void AcknowledgeBreak() = 0;

 protected:
  ~Keyboard() = default;
};

// The end of the process. The program sequence returns its exit code to the entry point,
// which ends the process with it; only a break ends the run from within a console write.
class Process {
 public:
  [[noreturn]] virtual void Exit(uint8_t code) = 0;
  // While held, a request from outside to end the run (a host's SIGTERM or SIGHUP) waits
  // instead of acting at the next console operation; released, it acts there again. Only
  // a host that has such requests needs to do anything.
  virtual void HoldEnds(bool held) { (void)held; }

 protected:
  ~Process() = default;
};

}  // namespace veskor

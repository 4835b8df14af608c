// The web build's services: every one is an import from the page's JavaScript (module
// "veskor"). The key wait and the save's requests finish later in the browser; Asyncify,
// applied after the link, lets those imports suspend the run and resume it where it was.
#pragma once

#include <stdint.h>

#include "platform/services.hpp"

#define VESKOR_IMPORT(name) __attribute__((import_module("veskor"), import_name(#name)))

extern "C" {

// Cells are named as everywhere in the core: column, then row, each counted from 1.
VESKOR_IMPORT(put_cell) void WebPutCell(int column, int row, int character, int attribute);
VESKOR_IMPORT(place_cursor) void WebPlaceCursor(int column, int row);
VESKOR_IMPORT(show_cursor) void WebShowCursor(int visible);
VESKOR_IMPORT(beep) void WebBeep();
VESKOR_IMPORT(flush) void WebFlush();
VESKOR_IMPORT(key_waiting) int WebKeyWaiting();
// Suspends until a key or a break arrives: a character code, or -1 for the break.
VESKOR_IMPORT(next_key) int WebNextKey();
VESKOR_IMPORT(break_pending) int WebBreakPending();
VESKOR_IMPORT(acknowledge_break) void WebAcknowledgeBreak();
// Ends the run: the page throws, which unwinds the whole call.
VESKOR_IMPORT(exit) __attribute__((noreturn)) void WebExit(int code);
// The file requests return a handle or a count, or the negated DOS result code.
VESKOR_IMPORT(open) int WebOpen(const char* name, int length);
VESKOR_IMPORT(open_for_save) int WebOpenForSave(const char* name, int length);
VESKOR_IMPORT(read) int WebRead(int handle, uint8_t* into, int count);
VESKOR_IMPORT(write) int WebWrite(int handle, const uint8_t* from, int count);
VESKOR_IMPORT(close) int WebClose(int handle);

}  // extern "C"

namespace veskor::web {

class WebDisplay final : public Display {
 public:
  void PutCell(ScreenPosition at, Cell cell) override {
    WebPutCell(at.column, at.row, cell.character, cell.attribute);
  }
  void PlaceCursor(ScreenPosition at) override { WebPlaceCursor(at.column, at.row); }
  void ShowCursor(bool visible) override { WebShowCursor(visible ? 1 : 0); }
  void Beep() override { WebBeep(); }
  void Flush() override { WebFlush(); }
};

class WebKeyboard final : public Keyboard {
 public:
  bool KeyWaiting() override { return WebKeyWaiting() != 0; }
  int16_t NextKey() override { return static_cast<int16_t>(WebNextKey()); }
  bool BreakPending() override { return WebBreakPending() != 0; }
  void AcknowledgeBreak() override { WebAcknowledgeBreak(); }
};

class WebProcess final : public Process {
 public:
  [[noreturn]] void Exit(uint8_t code) override { WebExit(code); }
};

// The page's files: the picked (or dropped) driver is the only one there is.
class WebFiles final : public FileServices {
 public:
  FileHandle OpenReadWrite(const FileName& name) override { return OpenNamed<WebOpen>(name); }
  FileHandle OpenForSave(const FileName& name) override { return OpenNamed<WebOpenForSave>(name); }
  uint16_t Read(FileHandle handle, ImageBytes& into, uint16_t count) override {
    return static_cast<uint16_t>(Settle(WebRead(handle, into.Data(), count), 0));
  }
  uint16_t Write(FileHandle handle, const ImageBytes& from, uint16_t count) override {
    return static_cast<uint16_t>(Settle(WebWrite(handle, from.Data(), count), 0));
  }
  void Close(FileHandle handle) override { Settle(WebClose(handle), 0); }

 private:
  // The page's open request takes the name NUL-terminated, with its length. The request is
  // a template argument so that the call stays a direct one, which Asyncify knows by name.
  template <int (*Open)(const char* name, int length)>
  FileHandle OpenNamed(const FileName& name) {
    char z[FileName::Capacity + 1];
    name.CopyZ(z);
    return static_cast<FileHandle>(Settle(Open(z, name.Length()), -1));
  }
  // Leaves a request's result code (0, or the DOS code it returned negated) and gives what
  // it returned, or failed where it failed.
  int Settle(int result, int failed) {
    Leave(static_cast<uint16_t>(result < 0 ? -result : 0));
    return result < 0 ? failed : result;
  }
};

}  // namespace veskor::web

// veskor.html's program: the portable core in WebAssembly, with the page's JavaScript as
// its platform. Every service is an import from the page (module "veskor"). The key wait
// and the save's requests finish later in the browser; Asyncify, applied after the link,
// lets those imports suspend the run and resume it where it stopped.
#include <stddef.h>
#include <stdint.h>

#include "app/program.hpp"

#define VESKOR_IMPORT(name) __attribute__((import_module("veskor"), import_name(#name)))
#define VESKOR_EXPORT(name) __attribute__((export_name(#name)))

extern "C" {

VESKOR_IMPORT(put_cell) void WebPutCell(int row, int column, int character, int attribute);
VESKOR_IMPORT(place_cursor) void WebPlaceCursor(int row, int column);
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

// What the compiler may call on its own in a program without a library.
void* memcpy(void* to, const void* from, size_t count) {
  auto* d = static_cast<unsigned char*>(to);
  const auto* s = static_cast<const unsigned char*>(from);
  while (count-- > 0) *d++ = *s++;
  return to;
}

void* memmove(void* to, const void* from, size_t count) {
  auto* d = static_cast<unsigned char*>(to);
  const auto* s = static_cast<const unsigned char*>(from);
  if (d <= s || d >= s + count) return memcpy(to, from, count);
  while (count-- > 0) d[count] = s[count];
  return to;
}

void* memset(void* to, int value, size_t count) {
  auto* d = static_cast<unsigned char*>(to);
  while (count-- > 0) *d++ = static_cast<unsigned char>(value);
  return to;
}

// A call through a pure virtual function is a bug, never a state to go on from.
[[noreturn]] void __cxa_pure_virtual() {
  __builtin_trap();
}

}  // extern "C"

namespace veskor {
namespace {

class WebDisplay final : public Display {
 public:
  void PutCell(uint8_t row, uint8_t column, Cell cell) override {
    WebPutCell(row, column, cell.character, cell.attribute);
  }
  void PlaceCursor(uint8_t row, uint8_t column) override { WebPlaceCursor(row, column); }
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

class WebFiles final : public FileServices {
 public:
  FileHandle OpenReadWrite(const FileName& name) override {
    char z[FileName::kCapacity + 1];
    name.CopyZ(z);
    return Handle(WebOpen(z, name.Length()));
  }
  FileHandle Create(const FileName& name) override {
    char z[FileName::kCapacity + 1];
    name.CopyZ(z);
    return Handle(WebOpenForSave(z, name.Length()));
  }
  uint16_t Read(FileHandle handle, ImageBytes& into, uint16_t count) override {
    return Count(WebRead(handle, into.Data(), count));
  }
  uint16_t Write(FileHandle handle, const ImageBytes& from, uint16_t count) override {
    return Count(WebWrite(handle, from.Data(), count));
  }
  void Close(FileHandle handle) override {
    const int result = WebClose(handle);
    pending_ = static_cast<uint16_t>(result < 0 ? -result : 0);
  }
  uint16_t TakeResult() override {
    const uint16_t code = pending_;
    pending_ = 0;
    return code;
  }

 private:
  FileHandle Handle(int result) {
    pending_ = static_cast<uint16_t>(result < 0 ? -result : 0);
    return static_cast<FileHandle>(result < 0 ? -1 : result);
  }
  uint16_t Count(int result) {
    pending_ = static_cast<uint16_t>(result < 0 ? -result : 0);
    return static_cast<uint16_t>(result < 0 ? 0 : result);
  }

  uint16_t pending_ = 0;
};

// The run's objects live in the module's memory; each run is a fresh instance.
RunObjects run;
WebDisplay display;
WebKeyboard keyboard;
WebProcess process;
WebFiles files;

// The command line as the page puts it: 0-terminated words, one after the other.
constexpr int kMaxWords = 4;
char words[1024];

// Asyncify's record of a suspended run: where its saved stack starts and ends, then the
// saved frames themselves.
struct AsyncifyData {
  uint32_t start;
  uint32_t end;
  uint8_t stack[16384];
};
AsyncifyData asyncifyData;

}  // namespace
}  // namespace veskor

extern "C" {

VESKOR_EXPORT(veskor_words) char* VeskorWords() {
  return veskor::words;
}

VESKOR_EXPORT(veskor_words_capacity) int VeskorWordsCapacity() {
  return sizeof veskor::words;
}

VESKOR_EXPORT(veskor_asyncify_data) void* VeskorAsyncifyData() {
  veskor::asyncifyData.start = reinterpret_cast<uintptr_t>(veskor::asyncifyData.stack);
  veskor::asyncifyData.end = veskor::asyncifyData.start + sizeof veskor::asyncifyData.stack;
  return &veskor::asyncifyData;
}

// Runs the program on count words from veskor_words; it always ends through the exit
// import, so this never returns normally.
VESKOR_EXPORT(veskor_run) void VeskorRun(int count) {
  using namespace veskor;
  const char* argumentWords[kMaxWords];
  if (count > kMaxWords) count = kMaxWords;
  const char* word = words;
  for (int i = 0; i < count; ++i) {
    argumentWords[i] = word;
    while (*word != '\0') ++word;
    ++word;
  }
  Console console(display, keyboard, process);
  RunProgram(console, files, Arguments{count, argumentWords}, run);
}

}  // extern "C"

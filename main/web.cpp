// veskor.html's program: the portable core in WebAssembly with the page's services. The
// page writes the command line into veskor_words and calls veskor_run; the run ends
// through the exit import, which unwinds back to the page. Each run is a fresh instance.
#include <stdint.h>

#include "app/program.hpp"
#include "console/list_layout.hpp"
#include "web_services.hpp"

#define VESKOR_EXPORT(name) __attribute__((export_name(#name)))

namespace {

// The run's objects live in the module's memory, as the core expects.
veskor::RunObjects run;
veskor::web::WebDisplay display;
veskor::web::WebKeyboard keyboard;
veskor::web::WebProcess process;
veskor::web::WebFiles files;

// The command line as the page puts it: 0-terminated words, one after the other.
constexpr int MaxWords = 4;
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

extern "C" {

VESKOR_EXPORT(veskor_words) char* VeskorWords() {
  return words;
}

VESKOR_EXPORT(veskor_words_capacity) int VeskorWordsCapacity() {
  return sizeof words;
}

VESKOR_EXPORT(veskor_asyncify_data) void* VeskorAsyncifyData() {
  asyncifyData.start = reinterpret_cast<uintptr_t>(asyncifyData.stack);
  asyncifyData.end = asyncifyData.start + sizeof asyncifyData.stack;
  return &asyncifyData;
}

// While the list waits for a key: the configuration that screen row (counted from 1)
// shows, or -1 for a row that is not a list row. The page turns a click on a row into
// keys with this and the highlighted entry, instead of keeping a copy of the layout.
VESKOR_EXPORT(veskor_list_entry_at_row) int ListEntryAtRow(int row) {
  const int k = row - veskor::list_layout::FirstListRow;
  return k >= 0 && k < run.config.count ? k : -1;
}

// While the list waits for a key: the highlighted configuration, or -1.
VESKOR_EXPORT(veskor_highlighted_entry) int HighlightedEntry() {
  const int k = run.config.choice;
  return k >= 0 && k < run.config.count ? k : -1;
}

// Runs the program on count words from veskor_words. It ends through the exit import,
// never by returning.
VESKOR_EXPORT(veskor_run) void VeskorRun(int count) {
  using namespace veskor;
  const char* argumentWords[MaxWords];
  if (count > MaxWords) count = MaxWords;
  const char* word = words;
  for (int i = 0; i < count; ++i) {
    argumentWords[i] = word;
    while (*word != '\0') ++word;
    ++word;
  }
  Console console(display, keyboard, process);
  console.Exit(RunProgram(console, files, Arguments{count, argumentWords}, run));
}

}  // extern "C"

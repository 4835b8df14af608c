// veskor.html's program: the portable core in WebAssembly with the page's services. The
// page writes the command line into veskor_words and calls veskor_run; the run ends
// through the exit import, which unwinds back to the page. Each run is a fresh instance.
// A disk image is opened first (veskor_open_image), searched for drivers
// (veskor_find_drivers), and then run on through the FAT layer's file services.
#include <stdint.h>

#include "app/program.hpp"
#include "console/list_layout.hpp"
#include "driver/driver_check.hpp"
#include "fat_files.hpp"
#include "fat_volume.hpp"
#include "image/image_messages.hpp"
#include "image/image_search.hpp"
#include "web_disk.hpp"
#include "web_services.hpp"

#define VESKOR_EXPORT(name) __attribute__((export_name(#name)))

extern "C" {

// Tells the page of each driver in the image and of each part it could not read.
VESKOR_IMPORT(found_driver)
void WebFoundDriver(const uint8_t* path, int pathLength, int currentChoice,
                    const uint8_t* description, int descriptionLength, const uint8_t* card,
                    int cardLength);
VESKOR_IMPORT(unreadable)
void WebUnreadable(const uint8_t* path, int pathLength, const uint8_t* damage, int damageLength);
// From here on the page reads the image itself, not what it read of it before.
VESKOR_IMPORT(disk_read_afresh) void WebDiskReadAfresh();

}  // extern "C"

namespace {

// The module runs its constructors again at every call of an export, so every object
// here must need none (constinit): otherwise the page's question about a list row during
// a run, or a disk read that resumes, would reset the run's or the image's state.

// The run's objects live in the module's memory, as the core expects.
constinit veskor::RunObjects run;
constinit veskor::web::WebDisplay display;
constinit veskor::web::WebKeyboard keyboard;
constinit veskor::web::WebProcess process;
constinit veskor::web::WebFiles files;

// A disk image instead of a driver file: its FAT volume and the file services inside it.
constinit veskor::web::WebDisk disk;
constinit veskor::FatVolume volume;
constinit veskor::FatFiles imageFiles(volume);
bool imageOpen = false;
constinit veskor::DiskSearch imageSearch;
constinit veskor::DiskMessage diskMessage;
char diskMessageZ[veskor::DiskMessage::Capacity + 1];
char faultMessageZ[veskor::FaultMessage::Capacity + 1];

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

template <uint16_t N>
struct TextBytes {
  explicit TextBytes(const veskor::Text<N>& text) {
    for (uint16_t i = 0; i < text.Length(); ++i) bytes[i] = text.At(i);
    length = text.Length();
  }
  uint8_t bytes[N];
  int length;
};

class PageReport final : public veskor::ImageSearchReport {
 public:
  void Found(const veskor::FileName& path, const veskor::DriverConfig& config) override {
    const TextBytes<veskor::FileName::Capacity> name(path);
    const TextBytes<veskor::layout::DescriptionLength> description(
        veskor::CurrentDescription(config));
    const TextBytes<veskor::layout::CardVersionLength> card(config.cardVersion);
    WebFoundDriver(name.bytes, name.length, config.currentChoice, description.bytes,
                   description.length, card.bytes, card.length);
  }
  void Unreadable(const veskor::FileName& path, const veskor::FatFault& fault) override {
    const TextBytes<veskor::FileName::Capacity> name(path);
    veskor::FaultMessage line;
    veskor::DescribeFault(fault, nullptr, line);
    const TextBytes<veskor::FaultMessage::Capacity> what(line);
    WebUnreadable(name.bytes, name.length, what.bytes, what.length);
  }
  void OutOfReach(const veskor::FileName& path, veskor::Reach why) override {
    veskor::FaultMessage line;
    veskor::DescribeOutOfReach(path, why, line);
    Tell(line);
  }
  void Stopped(int32_t folders) override {
    veskor::FaultMessage line;
    veskor::DescribeStopped(folders, line);
    Tell(line);
  }

 private:
  // A line of its own among those the page lists as not read.
  static void Tell(const veskor::FaultMessage& line) {
    const TextBytes<veskor::FaultMessage::Capacity> what(line);
    WebUnreadable(nullptr, 0, what.bytes, what.length);
  }
};

// The image's files as the run uses them. The page answers the load's reads from what the
// search read of the image; the save's check must see the image as it is now.
class RunImageFiles final : public veskor::FileServices {
 public:
  using FileHandle = veskor::FileHandle;
  using FileName = veskor::FileName;
  FileHandle OpenReadWrite(const FileName& name) override {
    return Passed(imageFiles.OpenReadWrite(name));
  }
  FileHandle OpenForSave(const FileName& name) override {
    WebDiskReadAfresh();
    return Passed(imageFiles.OpenForSave(name));
  }
  uint16_t Read(FileHandle handle, veskor::ImageBytes& into, uint16_t count) override {
    return Passed(imageFiles.Read(handle, into, count));
  }
  uint16_t Write(FileHandle handle, const veskor::ImageBytes& from, uint16_t count) override {
    return Passed(imageFiles.Write(handle, from, count));
  }
  void Close(FileHandle handle) override {
    imageFiles.Close(handle);
    Leave(imageFiles.TakeResult());
  }

 private:
  template <typename T>
  T Passed(T result) {
    Leave(imageFiles.TakeResult());
    return result;
  }
};
constinit RunImageFiles runImageFiles;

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

// The screen column (counted from 1) where the list's frame starts, for the page to pan a
// screen wider than the window to the list.
VESKOR_EXPORT(veskor_list_column) int ListColumn() {
  return veskor::list_layout::FrameLeft;
}

// While the list waits for a key: the highlighted configuration, or -1.
VESKOR_EXPORT(veskor_highlighted_entry) int HighlightedEntry() {
  return run.pick.Within(run.config.count) ? run.pick.number : -1;
}

// Looks for a FAT volume in the page's file (partition 0: the first FAT one), whose name
// is the first word in veskor_words: 1 when one was found; 0 when the file is no disk
// image at all (a driver, say); -1 for an image without a usable FAT volume, with the
// line that tells the user why at veskor_disk_message.
VESKOR_EXPORT(veskor_open_image) int OpenImage(int partition) {
  using veskor::DiskFinding;
  const veskor::DiskSearch search =
      veskor::FindVolume(disk, static_cast<uint8_t>(partition), volume);
  imageSearch = search;
  imageOpen = search.Found();
  diskMessage.Clear();
  if (!imageOpen) veskor::DescribeDiskSearch(search, words, diskMessage);
  diskMessage.CopyZ(diskMessageZ);
  if (imageOpen) return 1;
  const DiskFinding finding = search.finding;
  return finding == DiskFinding::NoFileSystem || finding == DiskFinding::TooShort ||
                 finding == DiskFinding::Unreadable
             ? 0
             : -1;
}

VESKOR_EXPORT(veskor_disk_message) const char* DiskMessageText() {
  return diskMessageZ;
}

// After a run in the image: what its requests last met there when one failed (damage, or
// a read that failed), 0-terminated; empty when none did.
// Or, after a save, which partition it changed where the image holds several FAT ones.
VESKOR_EXPORT(veskor_image_fault) const char* ImageFaultText() {
  veskor::FaultMessage line;
  veskor::DescribeFault(imageFiles.Fault(), nullptr, line);
  if (line.Empty() && imageFiles.Wrote()) {
    veskor::DiskMessage chosen;
    veskor::DescribeChosenPartition(imageSearch, nullptr, chosen);
    line.Assign(chosen);
  }
  line.CopyZ(faultMessageZ);
  return faultMessageZ;
}

// Every driver in the opened image, each told to the page; returns their count. The
// image is only read.
VESKOR_EXPORT(veskor_find_drivers) int FindDrivers() {
  if (!imageOpen) return 0;
  PageReport report;
  imageFiles.ReadOnly();
  return veskor::SearchImage(volume, imageFiles, run.image, report);
}

// Runs the program on count words from veskor_words, on the opened image's files when
// inImage is set. It ends through the exit import, never by returning.
VESKOR_EXPORT(veskor_run) void VeskorRun(int count, int inImage) {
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
  FileServices& chosen =
      inImage != 0 && imageOpen ? static_cast<FileServices&>(runImageFiles) : files;
  // Every end the program takes itself exits with the same code in the page, as on DOS.
  RunProgram(console, chosen, Arguments{count, argumentWords}, run);
  console.Exit(ExitNormal);
}

}  // extern "C"

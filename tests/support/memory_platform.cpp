/*
 * Serves the program's file requests from maps in memory, runs the whole program over a file
 * layer, and turns the screen model into text. A file request first goes through Next, which logs
 * it and finds the fault due, and then leaves a result code pending. Reads and saves are linked: a
 * read remembers the file's bytes, and the save's open compares the file with them, so a file
 * never read cannot be opened for a save.
 */
#include "support/memory_platform.hpp"

#include "platform/result_codes.hpp"
#include "support/text_string.hpp"

namespace veskor::testing {

const MemoryFiles::Fault* MemoryFiles::Next(Request request, const std::string& name) {
  // A request's number is its place in the log, so clearing the log restarts the count that faults
  // go by.
  const int number = static_cast<int>(log.size()) + 1;
  log.push_back(Entry{request, name, 0});
  // The hook runs before the faults are searched, so it can still add one for this very request.
  // The first fault in the list that covers the number wins.
  if (onRequest) onRequest(log.back());
  for (const Fault& f : faults) {
    if (f.Covers(number)) {
      log.back().code = f.code;
      return &f;
    }
  }
  return nullptr;
}

FileHandle MemoryFiles::OpenReadWrite(const FileName& name) {
  const std::string n = AsString(name);
  if (const Fault* f = Next(Request::Open, n); f != nullptr && f->code != 0) {
    Leave(f->code);
    return -1;
  }
  if (files.find(n) == files.end()) {
    Leave(dos_code::FileNotFound);
    log.back().code = dos_code::FileNotFound;
    return -1;
  }
  if (readOnly.count(n) > 0) {
    Leave(dos_code::AccessDenied);
    log.back().code = dos_code::AccessDenied;
    return -1;
  }
  handles_.push_back(Handle{n, true, std::nullopt});
  Leave(0);
  // A handle is an index into handles_, whose entries are marked closed but not removed, so a
  // number is not reused and a closed handle can still be told from an open one.
  return static_cast<FileHandle>(handles_.size() - 1);
}

FileHandle MemoryFiles::OpenForSave(const FileName& name) {
  const std::string n = AsString(name);
  if (const Fault* f = Next(Request::OpenForSave, n); f != nullptr && f->code != 0) {
    Leave(f->code);
    return -1;
  }
  if (readOnly.count(n) > 0) {
    Leave(dos_code::AccessDenied);
    log.back().code = dos_code::AccessDenied;
    return -1;
  }
  // Like the host's safe save: only the file that was read, unchanged since, is reused in
  // place, not emptied; one that went away is not made anew.
  const auto file = files.find(n);
  const auto read = loaded_.find(n);
  if (file == files.end() || read == loaded_.end() || file->second != read->second) {
    Leave(dos_code::ChangedSinceLoad);
    log.back().code = dos_code::ChangedSinceLoad;
    return -1;
  }
  // The copy of the bytes lets Close undo the writes if the disk proves write-protected then.
  handles_.push_back(Handle{n, true, file->second});
  Leave(0);
  return static_cast<FileHandle>(handles_.size() - 1);
}

MemoryFiles::Handle* MemoryFiles::Lookup(Request request, FileHandle handle, const Fault*& fault) {
  const bool known = handle >= 0 && handle < static_cast<int>(handles_.size());
  // The request is logged and counted even for an unknown handle, under an empty name, so the
  // numbers of later requests do not shift.
  fault = Next(request, known ? handles_[handle].name : "");
  if (known && handles_[handle].open) return &handles_[handle];
  Leave(dos_code::InvalidHandle);
  return nullptr;
}

uint16_t MemoryFiles::Read(FileHandle handle, ImageBytes& into, uint16_t count) {
  const Fault* f = nullptr;
  const Handle* h = Lookup(Request::Read, handle, f);
  if (h == nullptr) return 0;
  const std::vector<uint8_t>& data = files[h->name];
  // The sizes are compared before narrowing: for a 70000-byte file and a count of 65535 this gives
  // 65535, where narrowing first would give 4464.
  uint16_t n = static_cast<uint16_t>(data.size() < count ? data.size() : count);
  if (f != nullptr && f->count && *f->count < n) n = *f->count;
  for (uint16_t i = 0; i < n; ++i) into.Set(i, data[i]);
  // The whole file is remembered, even when the read was cut short or given a failure code,
  // because the save's open compares whole files.
  loaded_[h->name] = data;
  Leave(f != nullptr ? f->code : 0);
  return n;
}

uint16_t MemoryFiles::Write(FileHandle handle, const ImageBytes& from, uint16_t count) {
  const Fault* f = nullptr;
  const Handle* h = Lookup(Request::Write, handle, f);
  if (h == nullptr) return 0;
  std::vector<uint8_t>& data = files[h->name];
  uint16_t n = count;
  if (f != nullptr && f->count && *f->count < n) n = *f->count;
  // A failed request transfers nothing unless the fault names a count; a write-protected
  // disk takes nothing at all.
  if (f != nullptr && f->code != 0 && (!f->count || f->code == dos_code::WriteProtected)) n = 0;
  // The file grows but is not cut: 10 bytes written over a file of 30 leave its last 20 in place.
  // Writing starts at the first byte on each call, as reading does.
  if (data.size() < n) data.resize(n);
  for (uint16_t i = 0; i < n; ++i) data[i] = from.Get(i);
  Leave(f != nullptr ? f->code : 0);
  return n;
}

void MemoryFiles::Close(FileHandle handle) {
  const Fault* f = nullptr;
  Handle* h = Lookup(Request::Close, handle, f);
  if (h == nullptr) return;
  // The handle counts as closed even when a fault makes the close report a failure.
  h->open = false;
  // A write-protected disk found only at the close (DOS had buffered the bytes) kept the
  // file as the save found it.
  if (f != nullptr && f->code == dos_code::WriteProtected && h->atSave) files[h->name] = *h->atSave;
  Leave(f != nullptr ? f->code : 0);
}

int MemoryFiles::OpenHandles() const {
  int n = 0;
  for (const Handle& h : handles_) n += h.open ? 1 : 0;
  return n;
}

RunResult MemoryRun::RunOn(FileServices& layer, const std::vector<std::string>& arguments) {
  // The words point into arguments, which must outlive the run.
  std::vector<const char*> words;
  for (const std::string& a : arguments) words.push_back(a.c_str());
  const Arguments args{static_cast<int>(words.size()), words.data()};
  RunResult result;
  try {
    result.end = RunProgram(io.console, layer, args, objects, failedName);
    result.exitCode = ExitNormal;
  } catch (const BreakEnded& ended) {
    result.exitCode = ended.code;
  } catch (const ScriptedKeyboard::OutOfKeys&) {
    result.outOfKeys = true;
  }
  result.screen = io.console.Model();
  return result;
}

std::vector<std::string> RowTexts(const Screen& screen) {
  std::vector<std::string> rows;
  for (int r = 0; r < ScreenRows; ++r) {
    std::string row;
    for (int c = 0; c < ScreenColumns; ++c)
      row.push_back(static_cast<char>(screen.cells[r][c].character));
    rows.push_back(row);
  }
  return rows;
}

std::vector<std::string> TrimmedRows(const Screen& screen) {
  std::vector<std::string> rows = RowTexts(screen);
  for (std::string& row : rows) {
    while (!row.empty() && row.back() == ' ') row.pop_back();
  }
  return rows;
}

std::string ForegroundRow(const Screen& screen, int row) {
  static const char HexDigits[] = "0123456789ABCDEF";
  std::string s;
  for (uint8_t column = 1; column <= ScreenColumns; ++column) {
    const ScreenPosition at{.column = column, .row = static_cast<uint8_t>(row)};
    // The low four bits are the foreground: attribute 0x1E gives E, and the background 1 is
    // dropped. At takes columns and rows counted from 1, unlike the cells array.
    s.push_back(HexDigits[screen.At(at).attribute & 15]);
  }
  return s;
}

}  // namespace veskor::testing

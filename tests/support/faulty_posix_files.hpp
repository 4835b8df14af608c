// The real POSIX file layer with chosen requests made to fail, for sweeps over real files:
// a failing request with a code never reaches the disk (a write with a count writes that
// many bytes first), a short write writes only the bytes it reports, and a hook runs
// before each request (to take the file away between the load and the save, say). A
// write-protect failure (150) of the save's close puts back the bytes the save found, as
// such a disk never took them.
#pragma once

#include <functional>
#include <vector>

#include "platform/result_codes.hpp"
#include "posix_files.hpp"
#include "support/files.hpp"
#include "support/memory_platform.hpp"

namespace veskor::testing {

class FaultyPosixFiles final : public FileServices {
 public:
  using Fault = MemoryFiles::Fault;
  using Request = MemoryFiles::Request;

  std::vector<Fault> faults;
  std::function<void(int number, Request request)> beforeRequest;
  int requests = 0;

  FileHandle OpenReadWrite(const FileName& name) override {
    if (const Fault* f = Next(Request::Open); f != nullptr && f->code != 0) return Refuse(f);
    const FileHandle handle = real_.OpenReadWrite(name);
    Leave(real_.TakeResult());
    return handle;
  }
  FileHandle OpenForSave(const FileName& name) override {
    if (const Fault* f = Next(Request::OpenForSave); f != nullptr && f->code != 0) return Refuse(f);
    const FileHandle handle = real_.OpenForSave(name);
    const uint16_t code = real_.TakeResult();
    if (code == 0) {
      savePath_ = real_.Resolve(name);
      atSave_ = ReadBytes(savePath_);
    }
    Leave(code);
    return handle;
  }
  uint16_t Read(FileHandle handle, ImageBytes& into, uint16_t count) override {
    if (const Fault* f = Next(Request::Read); f != nullptr && f->code != 0) {
      Refuse(f);
      return 0;
    }
    const uint16_t n = real_.Read(handle, into, count);
    Leave(real_.TakeResult());
    return n;
  }
  uint16_t Write(FileHandle handle, const ImageBytes& from, uint16_t count) override {
    const Fault* f = Next(Request::Write);
    uint16_t n = count;
    if (f != nullptr && f->count && *f->count < n) n = *f->count;
    if (f != nullptr && f->code != 0 && !f->count) n = 0;
    const uint16_t written = n > 0 ? real_.Write(handle, from, n) : 0;
    const uint16_t code = n > 0 ? real_.TakeResult() : 0;
    Leave(f != nullptr && f->code != 0 ? f->code : code);
    return written;
  }
  void Close(FileHandle handle) override {
    const Fault* f = Next(Request::Close);
    real_.Close(handle);
    const uint16_t code = real_.TakeResult();
    if (f != nullptr && f->code == dos_code::WriteProtected && !savePath_.empty()) {
      WriteBytes(savePath_, atSave_);
    }
    savePath_.clear();
    Leave(f != nullptr && f->code != 0 ? f->code : code);
  }

 private:
  const Fault* Next(Request request) {
    const int number = ++requests;
    if (beforeRequest) beforeRequest(number, request);
    for (const Fault& f : faults) {
      if (f.Covers(number)) return &f;
    }
    return nullptr;
  }
  FileHandle Refuse(const Fault* f) {
    Leave(f->code);
    return -1;
  }

  PosixFiles real_;
  std::string savePath_;  // the file the save opened, while it is open
  std::vector<uint8_t> atSave_;
};

}  // namespace veskor::testing

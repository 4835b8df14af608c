#include "dos_files.hpp"

#include "bios.hpp"
#include "dos_logic.hpp"
#include "interrupts.hpp"
#include "platform/result_codes.hpp"

// The DOS version (see DosVersion in dos_logic.hpp), set by the start-up code.
extern "C" volatile uint16_t veskor_dos_version;

namespace veskor::dos {

namespace {

// One INT 21h request with DS:DX as the buffer or path; the carry flag says it failed.
uint16_t Int21(uint16_t ax, uint16_t bx, uint16_t cx, uint16_t ds, uint16_t dx, bool& carry) {
  asm volatile("pushw %%ds\n\tmovw %w[ds], %%ds\n\tint $0x21\n\tpopw %%ds"
               : "+a"(ax), "=@ccc"(carry)
               : "b"(bx), "c"(cx), [ds] "r"(ds), "d"(dx)
               : "memory");
  return ax;
}

// INT 21h with CX and DX going in and coming back (a time stamp, a file position).
uint16_t Int21CxDx(uint16_t ax, uint16_t bx, uint16_t& cx, uint16_t& dx, bool& carry) {
  asm volatile("int $0x21" : "+a"(ax), "+c"(cx), "+d"(dx), "=@ccc"(carry) : "b"(bx) : "memory");
  return ax;
}

uint16_t Near(const void* p) {
  return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p));
}

}  // namespace

bool DosFiles::StampOf(FileHandle handle, FileStamp& stamp) {
  const auto bx = static_cast<uint16_t>(handle);
  bool carry;
  // 5700h: the time in CX, the date in DX.
  uint16_t cx = 0, dx = 0;
  Int21CxDx(0x5700, bx, cx, dx, carry);
  stamp.time = cx;
  stamp.date = dx;
  if (carry) return false;
  // 4202h from 0: the length in DX:AX; then 4200h puts the file pointer back at the start.
  cx = dx = 0;
  stamp.sizeLow = Int21CxDx(0x4202, bx, cx, dx, carry);
  stamp.sizeHigh = dx;
  if (carry) return false;
  cx = dx = 0;
  Int21CxDx(0x4200, bx, cx, dx, carry);
  return !carry;
}

uint16_t DosFiles::Finish(bool carry, uint16_t ax) {
  Leave(ResultCode(carry, ax, TakeCriticalCode()));
  return carry ? 0 : ax;
}

FileHandle DosFiles::Open(uint16_t ax, const FileName& name) {
  name.CopyZ(path_);
  bool carry;
  ax = Int21(ax, 0, 0, CodeSegment(), Near(path_), carry);
  Finish(carry, ax);
  return carry ? FileHandle{-1} : static_cast<FileHandle>(ax);
}

FileHandle DosFiles::OpenReadWrite(const FileName& name) {
  return Open(0x3D02, name);
}

FileHandle DosFiles::OpenForSave(const FileName& name) {
  // The existing driver is reused, not emptied: it is overwritten in place and cut to
  // length only when the save closes it, so a full or failing disk cannot leave a part
  // of a driver behind. A file that has gone is not made anew.
  FileHandle handle = Open(0x3D01, name);
  uint16_t code = TakeResult();
  if (code == dos_code::FileNotFound || code == dos_code::PathNotFound) {
    code = dos_code::ChangedSinceLoad;
  }
  FileStamp now;
  // Only over the file as it was read: the same length and time stamp.
  if (handle >= 0 && (!StampOf(handle, now) || !(now == loaded_))) {
    code = TakeCriticalCode();
    if (code == 0) code = dos_code::ChangedSinceLoad;
    Close(handle);
    handle = -1;
  }
  Leave(code);
  saveHandle_ = handle;
  return handle;
}

FileHandle DosFiles::Create(const FileName& name) {
  // CX = 0 (a plain file, no attribute bits), as Open leaves it.
  return Open(0x3C00, name);
}

uint16_t DosFiles::Read(FileHandle handle, ImageBytes& into, uint16_t count) {
  bool carry;
  const uint16_t ax = Int21(0x3F00, static_cast<uint16_t>(handle), count, into.Segment(), 0, carry);
  const uint16_t read = Finish(carry, ax);
  // What the save is checked against; a failed stamp or a file longer than what was read
  // matches no file, so no save goes over it.
  if (!StampOf(handle, loaded_) || loaded_.sizeHigh != 0 || loaded_.sizeLow != read) {
    loaded_.sizeHigh = 0xFFFF;
  }
  TakeCriticalCode();
  return read;
}

uint16_t DosFiles::Write(FileHandle handle, const ImageBytes& from, uint16_t count) {
  bool carry;
  const uint16_t ax = Int21(0x4000, static_cast<uint16_t>(handle), count, from.Segment(), 0, carry);
  return Finish(carry, ax);
}

void DosFiles::Close(FileHandle handle) {
  bool carry;
  uint16_t ax;
  uint16_t code = 0;
  if (handle == saveHandle_ && handle >= 0) {
    saveHandle_ = -1;
    // No cut: the save's open found the file as long as the image, and one program runs
    // at a time, so the image covers it whole. The DOS buffers are committed where DOS
    // has the call for it.
    if (HasCommitCall(veskor_dos_version)) {
      ax = Int21(0x6800, static_cast<uint16_t>(handle), 0, CodeSegment(), 0, carry);
      code = CommitResultCode(carry, ax, TakeCriticalCode());
    }
  }
  // The close writes what DOS still holds of the file; the handle is closed all the same
  // after a failed commit, and the first failure is the one reported.
  ax = Int21(0x3E00, static_cast<uint16_t>(handle), 0, CodeSegment(), 0, carry);
  const uint16_t closed = ResultCode(carry, ax, TakeCriticalCode());
  Leave(code != 0 ? code : closed);
}

}  // namespace veskor::dos

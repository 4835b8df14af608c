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

uint16_t Near(const void* p) {
  return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p));
}

}  // namespace

uint16_t DosFiles::Finish(bool carry, uint16_t ax) {
  Leave(ResultCode(carry, ax, TakeCriticalCode()));
  return carry ? 0 : ax;
}

FileHandle DosFiles::OpenReadWrite(const FileName& name) {
  name.CopyZ(path_);
  bool carry;
  const uint16_t ax = Int21(0x3D02, 0, 0, CodeSegment(), Near(path_), carry);
  Finish(carry, ax);
  return carry ? FileHandle{-1} : static_cast<FileHandle>(ax);
}

FileHandle DosFiles::OpenForSave(const FileName& name) {
  name.CopyZ(path_);
  bool carry;
  // The existing driver is reused, not emptied: it is overwritten in place and cut to
  // length only when the save closes it, so a full or failing disk cannot leave a part
  // of a driver behind. Only a file that has vanished since the load is created anew.
  uint16_t ax = Int21(0x3D01, 0, 0, CodeSegment(), Near(path_), carry);
  if (carry && ax == dos_code::FileNotFound) {
    // CX = 0: a plain file, no attribute bits.
    ax = Int21(0x3C00, 0, 0, CodeSegment(), Near(path_), carry);
  }
  Finish(carry, ax);
  saveHandle_ = carry ? FileHandle{-1} : static_cast<FileHandle>(ax);
  return saveHandle_;
}

uint16_t DosFiles::Read(FileHandle handle, ImageBytes& into, uint16_t count) {
  bool carry;
  const uint16_t ax = Int21(0x3F00, static_cast<uint16_t>(handle), count, into.Segment(), 0, carry);
  return Finish(carry, ax);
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
    // A write of 0 bytes cuts the file at the file pointer, which stands just after the
    // image; then the DOS buffers are committed where DOS has the call for it.
    ax = Int21(0x4000, static_cast<uint16_t>(handle), 0, CodeSegment(), 0, carry);
    code = ResultCode(carry, ax, TakeCriticalCode());
    if (code == 0 && HasCommitCall(veskor_dos_version)) {
      ax = Int21(0x6800, static_cast<uint16_t>(handle), 0, CodeSegment(), 0, carry);
      code = CommitResultCode(carry, ax, TakeCriticalCode());
    }
  }
  // The close writes what DOS still holds of the file; the handle is closed all the same
  // after a failed cut or commit, and the first failure is the one reported.
  ax = Int21(0x3E00, static_cast<uint16_t>(handle), 0, CodeSegment(), 0, carry);
  const uint16_t closed = ResultCode(carry, ax, TakeCriticalCode());
  Leave(code != 0 ? code : closed);
}

}  // namespace veskor::dos

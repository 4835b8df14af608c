// SCRDUMP.COM, a test helper: run after the program under test, it copies the 4,000
// bytes of the text screen on the active display page (character and attribute of each
// cell, row by row) to SCREEN.BIN, the same of display page 0 to VIDEO.BIN, the BIOS data
// area from 0040:0040 to 0040:00FF (video mode at 09h, page offset at 0Eh, cursor
// positions from 10h, cursor shape at 20h, active page at 22h, NOCOMMIT.COM's count at
// B0h) to BIOS.BIN, and the 256 interrupt vectors (1,024 bytes from 0000:0000) to
// VECTORS.BIN. It writes through VESKOR's own DOS file layer.
#include "bios.hpp"
#include "dos_files.hpp"
#include "helper_text.hpp"

using namespace veskor;
using namespace veskor::dos;

namespace {

void Save(DosFiles& files, const char* name, uint16_t segment, uint16_t count) {
  ImageBytes bytes;
  bytes.Place(segment);
  const FileHandle handle = files.Create(FileName(name));
  bool ok = files.TakeResult() == 0;
  if (ok) {
    ok = files.Write(handle, bytes, count) == count && files.TakeResult() == 0;
    files.Close(handle);
    ok = files.TakeResult() == 0 && ok;
  }
  if (!ok) {
    helpers::Print("SCRDUMP: cannot write ");
    helpers::PrintLine(name);
    Terminate(1);
  }
}

}  // namespace

extern "C" [[noreturn]] void DosMain() {
  DosFiles files;
  const uint8_t mode = PeekByte(BiosData, VideoModeByte);
  const uint16_t start = PeekWord(BiosData, RegenStartWord);
  // The PC's two text buffers, named here apart from VESKOR's own choice of them.
  const uint16_t video = mode == 7 ? 0xB000 : 0xB800;
  // The BIOS data first, before this program's own saves add to NOCOMMIT.COM's count.
  Save(files, "BIOS.BIN", static_cast<uint16_t>(BiosData + 4), 192);
  Save(files, "SCREEN.BIN", static_cast<uint16_t>(video + start / 16), 4000);
  Save(files, "VIDEO.BIN", video, 4000);
  Save(files, "VECTORS.BIN", 0, 1024);
  Terminate(0);
}

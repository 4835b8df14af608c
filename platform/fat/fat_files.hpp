// The DOS file services inside a FAT volume of a disk image, for the POSIX host and the
// page. Names are DOS names from the volume's root folder (FindPath), errors are the codes
// DOS gives for the same file on that disk, and the save writes only the bytes that
// changed, in place in the file's own clusters along its chain: no FAT entry, directory
// entry or other sector is touched, and nothing is written over bytes that changed on the
// image since the load.
#pragma once

#include <stdint.h>

#include "fat_fault.hpp"
#include "fat_folder.hpp"
#include "fat_volume.hpp"
#include "fat_walk.hpp"
#include "platform/handle_table.hpp"
#include "platform/services.hpp"

namespace veskor {

class FatFiles final : public FileServices {
 public:
  constexpr explicit FatFiles(FatVolume& volume) : volume_(volume) {}

  FileHandle OpenReadWrite(const FileName& name) override;
  FileHandle OpenForSave(const FileName& name) override;
  uint16_t Read(FileHandle handle, ImageBytes& into, uint16_t count) override;
  uint16_t Write(FileHandle handle, const ImageBytes& from, uint16_t count) override;
  void Close(FileHandle handle) override;

  // What a request last met inside the image when it failed on the image's damage (a chain
  // that loops or is too short, a cluster out of range, ...) or on a failing read, for the
  // host and the page to tell the user after the run; kind None while none was met.
  const FatFault& Fault() const { return fault_; }
  // Forgets the fault met so far, so that what a later request meets is told apart.
  void ClearFault() { fault_ = FatFault{}; }
  // Whether a save of the run sent any byte to the image.
  bool Wrote() const { return wrote_; }
  // Closes every file, for a search that loads one file after another: a load that
  // failed leaves its file open, and a few of those would keep any later one from opening.
  void CloseAll() { open_.Clear(); }

  // For a search that only reads: every file opens whatever its read-only attribute and
  // whether the image may be written, and no save is allowed.
  void ReadOnly() { readOnly_ = true; }
  // For a search that has the file's entry already: the next open for reading takes it
  // rather than looking its name up again, folder by folder from the root.
  void OpenNextAt(const FatEntry& entry) {
    next_ = entry;
    nextGiven_ = true;
  }

 private:
  struct OpenFile {
    bool open = false;
    bool forSave = false;
    FatEntry entry;
    uint32_t written = 0;
    bool InUse() const { return open; }
  };
  // The most a read request takes (the image's capacity) in clusters of at least 512 bytes.
  static constexpr int MaxChain = (ImageBytes::Capacity + 511) / 512;

  FileHandle Open(const FileName& name, bool forSave);
  // The first clusters of entry's chain that hold its first count bytes, checked.
  uint16_t WalkChain(const FatEntry& entry, uint32_t count, uint32_t* chain, int& length);
  // 0 where no other chain or entry of the volume uses a cluster of entry's chain (its
  // first length clusters); otherwise DamagedVolume with the cross-link kept as the fault,
  // or the code of a read that kept it from knowing.
  uint16_t CheckNotShared(const FatEntry& entry, const uint32_t* chain, int length);
  // Keeps what was found about entry's chain and returns the code that goes with it.
  uint16_t Found(FaultKind kind, const FatEntry& entry, uint32_t cluster, uint16_t code);

  FatVolume& volume_;
  bool readOnly_ = false;
  HandleTable<OpenFile, 4> open_;
  FatFault fault_;
  bool wrote_ = false;
  FatEntry next_;
  bool nextGiven_ = false;

  // What the load read, for the save to check that the image still holds it; nothing
  // while loadedImage_ is null.
  FatEntry loadedEntry_;
  uint32_t loadedChain_[MaxChain] = {};
  int loadedChainLength_ = 0;
  uint16_t loadedCount_ = 0;
  // The bytes the load read into, which keep what it read (MarkLoaded) as they change;
  // null until a whole load.
  const ImageBytes* loadedImage_ = nullptr;
};

}  // namespace veskor

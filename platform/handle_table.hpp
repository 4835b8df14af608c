// The open files of a file layer that hands out its own handles (the POSIX host's, the FAT
// layer's): a few slots, each handle the number of its slot, as DOS numbers its own. A
// file record says whether it holds an open file (InUse); a default one holds none.
#pragma once

#include "platform/services.hpp"

namespace veskor {

template <typename File, int Slots>
class HandleTable {
 public:
  // The handle of the first free slot, which now holds file; -1 where every slot is taken.
  FileHandle Take(const File& file) {
    for (FileHandle h = 0; h < Slots; ++h) {
      if (!files_[h].InUse()) {
        files_[h] = file;
        return h;
      }
    }
    return -1;
  }
  // The open file of handle, or null for a handle that is not open.
  File* Find(FileHandle handle) {
    if (handle < 0 || handle >= Slots || !files_[handle].InUse()) return nullptr;
    return &files_[handle];
  }
  // Frees every slot.
  void Clear() {
    for (File& file : files_) file = File{};
  }
  // Every slot, free or taken, for a layer that looks through them all.
  File* begin() { return files_; }
  File* end() { return files_ + Slots; }
  const File* begin() const { return files_; }
  const File* end() const { return files_ + Slots; }

 private:
  File files_[Slots] = {};
};

}  // namespace veskor

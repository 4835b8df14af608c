// The DOS file services on a POSIX host, with a safe save: the driver is overwritten in
// place (never emptied first, never created), only if it is still the file that was read
// (device, inode, size, modification and change time, and its bytes), cut where it is
// longer than the image and flushed to the disk when the save closes it, so no failure can
// leave less than a whole driver behind, nor write over a file that another program put
// there.
#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/handle_table.hpp"
#include "platform/services.hpp"

namespace veskor {

// The DOS result code for an errno value; path tells ENOENT (2, file not found) from a
// missing folder (3, path not found).
uint16_t DosCodeForErrno(int error, const std::string& path);

class PosixFiles final : public FileServices {
 public:
  FileHandle OpenReadWrite(const FileName& name) override;
  FileHandle OpenForSave(const FileName& name) override;
  uint16_t Read(FileHandle handle, ImageBytes& into, uint16_t count) override;
  uint16_t Write(FileHandle handle, const ImageBytes& from, uint16_t count) override;
  void Close(FileHandle handle) override;

  // The host path that name stands for: as given when it exists, else with "\" read as
  // "/", else the one entry of its folder that differs only in letter case. A name once
  // resolved keeps its path for the rest of the run.
  std::string Resolve(const FileName& name);

 private:
  struct OpenFile {
    int fd = -1;
    bool forSave = false;
    uint32_t written = 0;
    struct stat opened = {};  // the file as it was when opened
    std::string path;
    bool InUse() const { return fd >= 0; }
  };
  // The file the last read came from, as it was just after the read.
  struct Loaded {
    std::string path;
    struct stat info = {};
    bool whole = false;          // unchanged during the read, and read to its end
    std::vector<uint8_t> bytes;  // what the read brought
  };
  FileHandle Register(int fd, bool forSave, const struct stat& opened, const std::string& path);

  HandleTable<OpenFile, 4> open_;
  Loaded loaded_;
  std::string resolvedName_;
  std::string resolvedPath_;
};

}  // namespace veskor

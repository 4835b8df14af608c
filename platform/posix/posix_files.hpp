// The DOS file services on a POSIX host, with a safe save: the driver is overwritten in
// place (never emptied first), cut to the written length and flushed to the disk when
// the save closes it, so no failure can leave less than a whole driver behind.
#pragma once

#include <string>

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
    bool created = false;
    uint32_t written = 0;
    std::string path;
  };
  static constexpr int MaxOpen = 4;

  FileHandle Register(int fd, bool forSave, bool created, const std::string& path);
  OpenFile* Find(FileHandle handle);
  void DropIfIncomplete(OpenFile& file, uint16_t done, uint16_t count);

  OpenFile open_[MaxOpen];
  std::string resolvedName_;
  std::string resolvedPath_;
};

}  // namespace veskor

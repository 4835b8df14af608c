// The DOS file services on a POSIX host, with a safe save: the driver is overwritten in
// place (never emptied first, never created), only if it is still the file that was read
// (device, inode, size, modification and change time, and its bytes), cut where it is
// longer than the image and flushed to the disk when the save closes it, so no failure can
// leave less than a whole driver behind, nor write over a file that another program put
// there.
#pragma once

#include <sys/stat.h>

#include <string>

#include "platform/handle_table.hpp"
#include "platform/services.hpp"

namespace veskor {

// The DOS result code for an errno value; path tells ENOENT (2, file not found) from a
// missing folder (3, path not found).
uint16_t DosCodeForErrno(int error, const std::string& path);

class PosixFiles final : public FileServices {
 public:
  PosixFiles() = default;
  PosixFiles(const PosixFiles&) = delete;
  PosixFiles& operator=(const PosixFiles&) = delete;
  ~PosixFiles();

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
  // The file the last read came from, as it was when the read began.
  struct Loaded {
    std::string path;
    struct stat info = {};
    uint32_t size = 0;                  // the count read
    const ImageBytes* image = nullptr;  // what it was read into, which keeps it as read
  };
  // The last file opened for reading and writing stays open after its close, so that
  // the probe, the load and the save of one driver open it once: closed when another
  // file is opened, at the save's close, and at the end.
  struct Held {
    int fd = -1;
    std::string path;
    dev_t device = 0;  // which file it is
    ino_t inode = 0;
  };

  // path, resolved from name; info what stat says of it where it exists (found).
  std::string Resolve(const FileName& name, struct stat& info, bool& found);
  // The held descriptor of path when the name still leads to that file (info then says
  // what the file is now), else -1 with the code of a failing stat in code.
  int HeldFor(const std::string& path, struct stat& info, uint16_t& code);
  // The descriptor of the file name leads to, for reading and writing: the held one
  // where the name still leads to it, else the file opened anew and held; -1 with the
  // failure's code when it cannot be had. path is what name resolved to, opened what the
  // file is now.
  int OpenHeld(const FileName& name, std::string& path, struct stat& opened, uint16_t& code);
  void Release();
  bool InUse(int fd) const;  // by an open handle
  FileHandle Register(int fd, bool forSave, const struct stat& opened, const std::string& path);

  HandleTable<OpenFile, 4> open_;
  Loaded loaded_;
  Held held_;
  std::string resolvedName_;
  std::string resolvedPath_;
};

}  // namespace veskor

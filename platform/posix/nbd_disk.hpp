// The guest's disk inside a container image (qcow2, VDI, VMDK, VHD, VHDX), read and
// written in place through the tools made for them: QEMU's qemu-nbd serves the image on a
// private socket (libnbd's systemd socket activation: no port, no root, no copy) and libnbd
// carries the requests. libnbd is loaded only when a container is met, so the runs on
// plain files and raw images never pay for it.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

struct nbd_handle;

namespace veskor {

enum class NbdOpenFault : uint8_t {
  None,
  NoLibrary,    // libnbd is not installed
  NoServer,     // qemu-nbd is not installed
  ServerFailed  // qemu-nbd could not serve the image (what it said: in message)
};

class NbdDisk {
 public:
  NbdDisk() = default;
  NbdDisk(const NbdDisk&) = delete;
  NbdDisk& operator=(const NbdDisk&) = delete;
  ~NbdDisk() { Close(); }

  // Serves the image that options describe (qemu-nbd's --image-opts, each node's driver and
  // file given), read-only where readOnly; false with the fault (and qemu-nbd's own last
  // line in message) otherwise.
  bool Open(const std::string& options, bool readOnly, NbdOpenFault& fault, std::string& message);
  // Ends the connection; qemu-nbd ends with it and lets go of the image and its locks.
  void Close();
  bool IsOpen() const { return handle_ != nullptr; }

  uint64_t Size() const { return size_; }
  bool Writable() const { return writable_; }
  // 0 or the errno of the failure, as for pread, pwrite and fsync.
  int Read(uint64_t offset, uint8_t* buffer, uint32_t count);
  int Write(uint64_t offset, const uint8_t* buffer, uint32_t count);
  int Flush();

 private:
  // The server takes whole blocks of its own size only (a VHDX's 512-byte sectors): reads
  // the blocks around count bytes at offset into blocks, the first at start.
  int ReadAround(uint64_t offset, uint32_t count, std::vector<uint8_t>& blocks, uint64_t& start);

  nbd_handle* handle_ = nullptr;
  uint64_t size_ = 0;
  bool writable_ = false;
  uint32_t alignment_ = 1;  // the server's smallest block: every request is whole blocks
  int serverOutput_ = -1;   // what qemu-nbd writes on its standard error, kept off the screen
};

}  // namespace veskor

// What a container image names besides itself: a qcow2's backing file and external data
// file, a VMDK's parent and the extents its descriptor lists. QEMU follows each name as it
// stands (a "json:{...}" block spec, a protocol such as nbd: or http:, a device), so an
// image from elsewhere could have a run read, or a save write, what the user never named.
// Each is checked before qemu-nbd starts: a plain name of a regular file on this machine,
// the chain walked to its end; and the server is then told every node's driver and file.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace veskor {

// One image of a chain as qemu-nbd is to open it.
struct ImageNode {
  std::string format;    // QEMU's driver: "qcow2", "vmdk", "raw", ...
  std::string path;      // absolute
  bool device = false;   // the image the user named is a block device (a qcow2 on LVM, say)
  std::string dataFile;  // a qcow2's external data file ("" when none)
  uint32_t extents = 0;  // the extents a VMDK's descriptor lists, each a file of its own
};

enum class ReferenceKind : uint8_t { BackingFile, DataFile, Extent };

enum class ReferenceFault : uint8_t {
  None,
  NotLocal,         // a name QEMU takes as a block spec or a protocol, not as a file
  NotThere,         // it cannot be opened (error holds the errno)
  NotAFile,         // a device, a folder or anything else but a regular file
  ChainTooLong,     // more than MaxChain images, or a chain that comes back on itself
  ExtentsTooDeep,   // an extent that is a descriptor of extents, more than MaxChain deep
  UnknownFormat,    // the backing format named is none of the formats VESKOR opens
  DifferencingVhd,  // a VHD made over a parent, which QEMU does not open with it (name: the
                    // reference that led to it, "" for the image itself)
};

struct ReferenceProblem {
  ReferenceFault fault = ReferenceFault::None;
  ReferenceKind kind = ReferenceKind::BackingFile;
  std::string name;     // the reference as the image holds it
  std::string namedIn;  // the reference that led to the file holding it, "" for the image
  std::string format;   // UnknownFormat: the format named or found
  int error = 0;
};

constexpr size_t MaxChain = 16;

// Walks the image at path (its format QEMU's name for it) and everything it names into
// chain, the image first; false with the first reference that may not be followed.
bool WalkImageChain(const std::string& path, const char* format, std::vector<ImageNode>& chain,
                    ReferenceProblem& problem);

// The chain as qemu-nbd's --image-opts: every node's driver given, every file opened by
// the "file" driver (the image itself by "host_device" where the user named a block
// device), so that nothing in the images is probed or taken as a protocol.
std::string ImageOptions(const std::vector<ImageNode>& chain);

}  // namespace veskor

#include "image_references.hpp"

#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fat_bytes.hpp"

namespace veskor {

namespace {

using fat::Be32;
using fat::Le32;

uint64_t Be64(const uint8_t* p) {
  return static_cast<uint64_t>(Be32(p)) << 32 | Be32(p + 4);
}
uint64_t Le64(const uint8_t* p) {
  return static_cast<uint64_t>(Le32(p + 4)) << 32 | Le32(p);
}

// Up to count bytes of the file at offset (fewer at its end; none where it cannot be read).
std::string ReadPart(const std::string& path, uint64_t offset, size_t count) {
  std::string bytes;
  const int fd = open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return bytes;
  bytes.resize(count);
  size_t done = 0;
  while (done < count) {
    const ssize_t n = pread(fd, &bytes[done], count - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  close(fd);
  bytes.resize(done);
  return bytes;
}

const uint8_t* Bytes(const std::string& text) {
  return reinterpret_cast<const uint8_t*>(text.data());
}

bool StartsWith(const std::string& text, const char* prefix) {
  return text.compare(0, strlen(prefix), prefix) == 0;
}

// A C string, as QEMU keeps every name it reads: up to its first NUL.
std::string UpToNul(std::string text) {
  const size_t nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);
  return text;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash + 1);
}

// The formats a chain may hold, as QEMU names them, each read the way VESKOR reads it.
bool KnownFormat(const std::string& format) {
  for (const char* known : {"raw", "qcow2", "vmdk", "vdi", "vpc", "vhdx"}) {
    if (format == known) return true;
  }
  return false;
}

// A file's format from its first bytes, for a backing file whose format its image does
// not name: QEMU would probe it, so VESKOR does, and tells QEMU what it found.
std::string ProbeFormat(const std::string& path) {
  const std::string first = ReadPart(path, 0, 512);
  if (StartsWith(first, "QFI\xfb")) {
    return first.size() >= 8 && Be32(Bytes(first) + 4) >= 2 ? "qcow2" : "qcow";
  }
  if (first.compare(0, 4, "QED\0", 4) == 0) return "qed";
  if (StartsWith(first, "KDMV") || StartsWith(first, "# Disk DescriptorFile")) return "vmdk";
  if (first.size() >= 0x44 && Le32(Bytes(first) + 0x40) == 0xbeda107f) return "vdi";
  if (StartsWith(first, "vhdxfile")) return "vhdx";
  if (StartsWith(first, "conectix")) return "vpc";
  return "raw";
}

struct Walk {
  std::vector<ImageNode>& chain;
  ReferenceProblem& problem;
  size_t filesSeen = 0;
  size_t nesting = 0;  // descriptors within extents being read, each up to 1 MiB

  bool Refuse(ReferenceFault fault, ReferenceKind kind, const std::string& name,
              const std::string& namedIn, int error = 0) {
    problem.fault = fault;
    problem.kind = kind;
    problem.name = name;
    problem.namedIn = namedIn;
    problem.error = error;
    return false;
  }

  // A name QEMU would open as a plain local file, and a regular file there: its path in
  // resolved (relative names from the folder of the file that holds it, as QEMU takes them).
  bool Check(ReferenceKind kind, const std::string& name, const std::string& holder,
             const std::string& shownHolder, std::string& resolved) {
    // QEMU's test for a protocol: a colon before any slash ("json:", "nbd:", "file:").
    const size_t stop = name.find_first_of(":/");
    if (stop != std::string::npos && name[stop] == ':') {
      return Refuse(ReferenceFault::NotLocal, kind, name, shownHolder);
    }
    resolved = name[0] == '/' ? name : FolderOf(holder) + name;
    struct stat info;
    if (stat(resolved.c_str(), &info) != 0) {
      return Refuse(ReferenceFault::NotThere, kind, name, shownHolder, errno);
    }
    if (!S_ISREG(info.st_mode)) return Refuse(ReferenceFault::NotAFile, kind, name, shownHolder);
    return true;
  }

  // A qcow2's backing file (its name and the format its header gives it) and data file.
  bool Qcow2(ImageNode& node, const std::string& shown, std::string& backing,
             std::string& backingFormat) {
    const std::string header = ReadPart(node.path, 0, 65536);
    if (header.size() < 72) return true;  // QEMU refuses it on its own
    const uint8_t* h = Bytes(header);
    const uint64_t backingOffset = Be64(h + 8);
    const uint32_t backingSize = Be32(h + 16);
    if (backingOffset != 0 && backingSize != 0) {
      backing =
          UpToNul(ReadPart(node.path, backingOffset, backingSize < 4096 ? backingSize : 4096));
    }
    // The header extensions: after the header (its length in a version 3 header).
    const uint32_t version = Be32(h + 4);
    size_t at = version >= 3 && header.size() >= 104 ? Be32(h + 100) : 72;
    while (at + 8 <= header.size()) {
      const uint32_t type = Be32(h + at);
      const uint32_t length = Be32(h + at + 4);
      if (type == 0 || length > header.size() - at - 8) break;
      const std::string data = UpToNul(header.substr(at + 8, length));
      if (type == 0xe2792aca) backingFormat = data;
      if (type == 0x44415441 && !data.empty()) {
        std::string resolved;
        if (!Check(ReferenceKind::DataFile, data, node.path, shown, resolved)) return false;
        node.dataFile = resolved;
      }
      at += 8 + (static_cast<size_t>(length) + 7) / 8 * 8;
    }
    return true;
  }

  // The extents a VMDK descriptor lists, each checked, and an extent that is itself a
  // descriptor (a sparse extent of no size of its own) followed in turn; the ones QEMU
  // opens as files of this image counted in extents.
  bool Extents(const std::string& descriptor, const std::string& holder, const std::string& shown,
               uint32_t* extents) {
    size_t start = 0;
    while (start < descriptor.size()) {
      size_t end = descriptor.find_first_of("\r\n", start);
      if (end == std::string::npos) end = descriptor.size();
      const std::string line = descriptor.substr(start, end - start);
      start = end + 1;
      // ACCESS SECTORS TYPE "FILE" [OFFSET]
      const size_t access = line.find_first_not_of(" \t");
      if (access == std::string::npos) continue;
      const size_t accessEnd = line.find_first_of(" \t", access);
      if (accessEnd == std::string::npos) continue;
      const size_t sectors = line.find_first_not_of(" \t", accessEnd);
      if (sectors == std::string::npos || !isdigit(static_cast<unsigned char>(line[sectors]))) {
        continue;
      }
      const size_t open = line.find('"', sectors);
      if (open == std::string::npos) continue;
      const size_t close = line.find('"', open + 1);
      const std::string name =
          line.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
      if (name.empty()) continue;
      std::string resolved;
      if (!Check(ReferenceKind::Extent, name, holder, shown, resolved)) return false;
      if (extents != nullptr && line.compare(access, accessEnd - access, "RW") == 0 &&
          strtoull(line.c_str() + sectors, nullptr, 10) > 0) {
        ++*extents;
      }
      if (++filesSeen > 1024)
        return Refuse(ReferenceFault::ChainTooLong, ReferenceKind::Extent, name, shown);
      if (!SparseDescriptor(resolved, name, shown, nullptr)) return false;
    }
    return true;
  }

  // A sparse VMDK whose header gives no size reads its extents from the descriptor inside.
  // (shown: how the file was named; holderShown: the name of the file that named it.)
  bool SparseDescriptor(const std::string& path, const std::string& shown,
                        const std::string& holderShown, uint32_t* extents) {
    const std::string header = ReadPart(path, 0, 512);
    if (!StartsWith(header, "KDMV") || header.size() < 44) return true;
    const uint64_t capacity = Le64(Bytes(header) + 12);
    const uint64_t descriptor = Le64(Bytes(header) + 28);
    if (capacity != 0 || descriptor == 0 || descriptor > (UINT64_MAX >> 9)) return true;
    if (nesting >= MaxChain) {
      return Refuse(ReferenceFault::ExtentsTooDeep, ReferenceKind::Extent, shown, holderShown);
    }
    ++nesting;
    const bool passed =
        Extents(UpToNul(ReadPart(path, descriptor << 9, 1 << 20)), path, shown, extents);
    --nesting;
    return passed;
  }

  // A VMDK's parent (every parentFileNameHint its descriptor holds, as QEMU reads the
  // first: the name from the second byte after the key to the next quote) and extents.
  bool Vmdk(ImageNode& node, const std::string& shown, std::string& backing) {
    const std::string header = ReadPart(node.path, 0, 512);
    std::string text;
    if (StartsWith(header, "KDMV")) {
      if (!SparseDescriptor(node.path, shown, "", &node.extents)) return false;
      // QEMU looks for the parent in the sectors after the header; the header names where
      // the descriptor is.
      text = UpToNul(ReadPart(node.path, 512, 20 * 512));
      if (header.size() >= 44) {
        const uint64_t at = Le64(Bytes(header) + 28);
        const uint64_t sectors = Le64(Bytes(header) + 36);
        if (at != 0 && at <= (UINT64_MAX >> 9)) {
          text += '\n' + UpToNul(ReadPart(node.path, at << 9,
                                          sectors > 0 && sectors < 2048 ? sectors << 9 : 1 << 20));
        }
      }
    } else if (!StartsWith(header, "COWD")) {
      text = UpToNul(ReadPart(node.path, 0, 1 << 20));
      if (!Extents(text, node.path, shown, &node.extents)) return false;
    }
    static const char key[] = "parentFileNameHint";
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
      const size_t from = at + sizeof key + 1;
      if (from > text.size()) break;
      const size_t close = text.find('"', from);
      const std::string name =
          text.substr(from, close == std::string::npos ? std::string::npos : close - from);
      if (name.empty()) continue;
      if (!backing.empty() && backing != name) {
        // Two parents named: whichever QEMU takes, both must pass.
        std::string resolved;
        if (!Check(ReferenceKind::BackingFile, name, node.path, shown, resolved)) return false;
        continue;
      }
      backing = name;
    }
    return true;
  }

  bool Run(const std::string& path, const char* format) {
    std::string top = path;
    if (top[0] != '/') {
      char folder[4096];
      if (getcwd(folder, sizeof folder) != nullptr) top = std::string(folder) + "/" + path;
    }
    struct stat info;
    const bool device = stat(top.c_str(), &info) == 0 && S_ISBLK(info.st_mode);
    chain.push_back(ImageNode{format, top, device, "", 0});
    std::string shown;  // the image itself
    for (;;) {
      ImageNode& node = chain.back();
      std::string backing;
      std::string backingFormat;
      if (node.format == "qcow2") {
        if (!Qcow2(node, shown, backing, backingFormat)) return false;
      } else if (node.format == "vmdk") {
        if (!Vmdk(node, shown, backing)) return false;
      } else if (node.format == "vpc") {
        const std::string footer = ReadPart(node.path, 0, 64);
        if (footer.size() >= 64 && Be32(Bytes(footer) + 60) == 4) {
          return Refuse(ReferenceFault::DifferencingVhd, ReferenceKind::BackingFile, shown, "");
        }
      }
      if (backing.empty()) return true;
      const std::string holder = node.path;
      std::string resolved;
      if (!Check(ReferenceKind::BackingFile, backing, holder, shown, resolved)) return false;
      if (backingFormat.empty()) backingFormat = ProbeFormat(resolved);
      if (!KnownFormat(backingFormat)) {
        problem.format = backingFormat;
        return Refuse(ReferenceFault::UnknownFormat, ReferenceKind::BackingFile, backing, shown);
      }
      if (chain.size() >= MaxChain) {
        return Refuse(ReferenceFault::ChainTooLong, ReferenceKind::BackingFile, backing, shown);
      }
      chain.push_back(ImageNode{backingFormat, resolved, false, "", 0});
      shown = backing;
    }
  }
};

// A value in QEMU's option syntax: a comma is written twice.
std::string OptionValue(const std::string& value) {
  std::string escaped;
  for (const char c : value) {
    escaped += c;
    if (c == ',') escaped += ',';
  }
  return escaped;
}

}  // namespace

bool WalkImageChain(const std::string& path, const char* format, std::vector<ImageNode>& chain,
                    ReferenceProblem& problem) {
  chain.clear();
  problem = ReferenceProblem{};
  Walk walk{chain, problem};
  return walk.Run(path, format);
}

std::string ImageOptions(const std::vector<ImageNode>& chain) {
  std::string options;
  std::string prefix;
  for (const ImageNode& node : chain) {
    if (!options.empty()) options += ',';
    options += prefix + "driver=" + node.format + "," + prefix +
               "file.driver=" + (node.device ? "host_device" : "file") + "," + prefix +
               "file.filename=" + OptionValue(node.path);
    if (!node.dataFile.empty()) {
      options += "," + prefix + "data-file.driver=file," + prefix +
                 "data-file.filename=" + OptionValue(node.dataFile);
    }
    for (uint32_t k = 0; k < node.extents; ++k) {
      options += "," + prefix + "extents." + std::to_string(k) + ".driver=file";
    }
    prefix += "backing.";
  }
  return options;
}

}  // namespace veskor

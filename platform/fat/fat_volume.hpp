// A FAT12, FAT16 or FAT32 volume inside a disk image: found in the image (a bare volume,
// or a partition of an MBR partition table, logical ones included), its geometry read
// from the boot sector and checked, and its sectors read through a small cache. The
// layer reads the image only inside the volume and never past the image's end.
#pragma once

#include <stdint.h>

#include "disk_bytes.hpp"
#include "platform/text.hpp"

namespace veskor {

// Decided by the count of data clusters, as the FAT definition has it, never by a label.
enum class FatType : uint8_t { Fat12 = 12, Fat16 = 16, Fat32 = 32 };

// What FindVolume found in the image.
enum class DiskFinding : uint8_t {
  VolumeFound,        // a FAT volume: the FatVolume is ready
  Unreadable,         // reading the image failed with code, at offset (name: what)
  TooShort,           // the image is shorter than its first sector
  Container,          // another container format (name: "qcow2", "VDI", ...): no raw disk
  OtherFileSystem,    // a volume of another file system (name: "ext2/3/4", "NTFS", ...)
  NoFileSystem,       // neither a FAT volume nor a partition table
  NoFatPartition,     // a partition table without a FAT partition
  NoPartitionTable,   // a partition number was given for an image without a table
  NoSuchPartition,    // the table has no partition of that number
  ExtendedPartition,  // that partition is an extended one, which holds logical partitions
  PartitionNotFat,    // that partition holds no FAT volume (partitionType, name if known)
  PartitionPastEnd,   // that partition reaches past the image's end
  VolumePastEnd,      // the volume's sectors reach past the image's (or partition's) end
  BadBootSector,      // a FAT boot sector with an impossible field (name: the field)
  GptPartitionTable,  // a GUID partition table, which the layer does not read
};

// An image format that wraps a disk rather than being one: its name as the program tells
// it, and the one QEMU's tools take ("qcow2", "vdi", "vmdk", "vhdx", "vpc").
struct ContainerFormat {
  const char* name;
  const char* qemu;
};

namespace container_format {
inline constexpr ContainerFormat Qcow2{"qcow2", "qcow2"};
inline constexpr ContainerFormat Vdi{"VDI", "vdi"};
inline constexpr ContainerFormat Vmdk{"VMDK", "vmdk"};
inline constexpr ContainerFormat Vhdx{"VHDX", "vhdx"};
inline constexpr ContainerFormat DynamicVhd{"dynamic VHD", "vpc"};
}  // namespace container_format

struct DiskSearch {
  DiskFinding finding = DiskFinding::NoFileSystem;
  uint8_t partition = 0;      // the partition concerned, 0 for the image as a whole
  uint8_t partitionType = 0;  // its type byte in the partition table
  uint16_t code = 0;          // Unreadable: the raw DOS result code
  uint64_t offset = 0;        // Unreadable: the byte of the image the failed read began at
  const char* name = "";      // the format, file system or boot-sector field concerned
  const ContainerFormat* container = nullptr;  // Container: which format
  // VolumeFound with partition 0 asked for: how many partitions hold a FAT volume, so
  // that a run can say which one it took where there is a choice.
  uint8_t fatPartitions = 0;
  bool Found() const { return finding == DiskFinding::VolumeFound; }
};

class FatVolume {
 public:
  // Where the volume lies and how it is laid out; offsets are bytes from the image's start.
  struct Layout {
    FatType type{};         // none until FindVolume finds the volume
    uint8_t partition = 0;  // 0 for a bare volume; 1-4 primary, 5 on logical
    uint64_t start = 0;     // the boot sector
    uint64_t end = 0;       // one past the volume's last byte, within the image
    uint32_t bytesPerSector = 0;
    uint32_t clusterBytes = 0;
    uint64_t fatStart = 0;   // the FAT that DOS reads (the active one on FAT32)
    uint32_t fatBytes = 0;   // one FAT's length
    uint64_t rootStart = 0;  // FAT12/16: the fixed root folder
    uint32_t rootBytes = 0;
    uint32_t rootCluster = 0;   // FAT32: the root folder's first cluster
    uint64_t dataStart = 0;     // cluster 2
    uint32_t clusterCount = 0;  // clusters 2 to clusterCount + 1 exist
  };

  DiskBytes& Disk() const { return *disk_; }
  const Layout& Geometry() const { return layout_; }

  // The byte offset of cluster c's first byte; c must be a valid data cluster.
  uint64_t ClusterOffset(uint32_t cluster) const {
    return layout_.dataStart + static_cast<uint64_t>(cluster - 2) * layout_.clusterBytes;
  }
  bool ValidCluster(uint32_t cluster) const {
    return cluster >= 2 && cluster - 2 < layout_.clusterCount;
  }

  // Reads count bytes at offset (inside the volume) through the sector cache: 0 or a
  // raw DOS code. A request outside the volume fails with "sector not found".
  uint16_t ReadCached(uint64_t offset, uint8_t* into, uint32_t count);
  // Reads or writes straight through to the image, outside the cache (a write drops the
  // cached copies it overlaps).
  uint16_t ReadDirect(uint64_t offset, uint8_t* into, uint32_t count);
  uint16_t WriteDirect(uint64_t offset, const uint8_t* from, uint32_t count);
  // Forgets every cached sector, so that the next reads see the image as it is now.
  void DropCache();

  // The FAT entry of cluster: next is the following cluster, or an end-of-chain,
  // bad-cluster or free value as the FAT holds it (FAT32's top 4 bits masked off).
  uint16_t NextCluster(uint32_t cluster, uint32_t& next);
  // Whether a FAT value ends a chain (0xFF8 and up on FAT12, 0xFFF8 on FAT16, ...).
  bool EndOfChain(uint32_t value) const;

 private:
  friend DiskSearch FindVolume(DiskBytes& disk, uint8_t partition, FatVolume& volume);

  static constexpr uint32_t BlockBytes = 4096;
  static constexpr int Blocks = 8;
  struct Block {
    uint64_t start = 0;
    uint32_t length = 0;  // 0: empty
    uint32_t lastUse = 0;
  };

  DiskBytes* disk_ = nullptr;
  Layout layout_;
  // The blocks' places apart from their bytes: forgetting them all touches one page of
  // memory, not eight, and a run's memory holds only the blocks it read.
  Block blocks_[Blocks];
  uint32_t useClock_ = 0;
  int lastFound_ = 0;  // asked first: a chain's walk reads one block over and over
  uint8_t bytes_[Blocks][BlockBytes] = {};
};

// Finds the FAT volume in the image and makes volume ready for it. With partition 0 it
// takes a bare volume (a floppy or "superfloppy" image) or else the first partition that
// holds a FAT volume; with n > 0 partition n of the table. A fixed VHD (a raw disk with
// its 512-byte footer) is read as the raw disk.
DiskSearch FindVolume(DiskBytes& disk, uint8_t partition, FatVolume& volume);

}  // namespace veskor

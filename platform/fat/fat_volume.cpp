#include "fat_volume.hpp"

#include "fat_bytes.hpp"
#include "fat_layout.hpp"
#include "platform/result_codes.hpp"

namespace veskor {

using namespace dos_code;
using fat::Be32;
using fat::Le16;
using fat::Le32;
using namespace fat_layout;

namespace {

constexpr uint32_t Sector = 512;  // the partition table's sectors, whatever the volume's
constexpr uint64_t VhdFooter = 512;
constexpr int MaxLogical = 60;  // an extended partition's chain ends here at the latest

// Compares only the characters before text's NUL, so p must have at least that many bytes;
// whatever follows them at p is ignored.
bool Same(const uint8_t* p, const char* text) {
  for (; *text != '\0'; ++p, ++text) {
    if (*p != static_cast<uint8_t>(*text)) return false;
  }
  return true;
}
bool PowerOfTwo(uint32_t n) {
  // n & (n - 1) clears the lowest set bit: 8 & 7 is 0, but 12 & 11 is 8. Zero needs its own test
  // because it would pass the second one.
  return n != 0 && (n & (n - 1)) == 0;
}

// One request of the disk, and the code it left.
uint16_t ReadDisk(DiskBytes& disk, uint64_t offset, uint8_t* into, uint32_t count) {
  disk.Read(offset, into, count);
  return disk.TakeResult();
}

// Reads count bytes at offset, only where the image has them all.
uint16_t ReadWithin(DiskBytes& disk, uint64_t limit, uint64_t offset, uint8_t* into,
                    uint32_t count) {
  if (offset > limit || count > limit - offset) return SectorNotFound;
  return ReadDisk(disk, offset, into, count);
}

using namespace container_format;

// The image formats that wrap a disk rather than being one, by their first bytes.
const ContainerFormat* ContainerOf(const uint8_t* first, uint64_t size) {
  if (Same(first, "QFI\xfb")) return &Qcow2;
  if (size >= 0x44 && Le32(first + 0x40) == 0xbeda107f) return &Vdi;
  if (Same(first, "KDMV") || Same(first, "# Disk DescriptorFile")) return &Vmdk;
  if (Same(first, "vhdxfile")) return &Vhdx;
  // A dynamic or differencing VHD starts with a copy of its footer.
  if (Same(first, "conectix")) return &DynamicVhd;
  return nullptr;
}

DiskSearch& Contained(DiskSearch& search, const ContainerFormat& format) {
  search.finding = DiskFinding::Container;
  search.container = &format;
  search.name = format.name;
  return search;
}

// Another file system's mark near the start of a volume (within its first 65 KiB), or
// null.
const char* OtherFileSystem(DiskBytes& disk, uint64_t limit, uint64_t start) {
  uint8_t head[Sector];
  // Only a failure here ends the probing. The later marks lie farther in, and one that cannot be
  // read counts as absent, so a small volume is still tested for the rest.
  if (ReadWithin(disk, limit, start, head, Sector) != 0) return nullptr;
  if (Same(head + 3, "NTFS    ")) return "NTFS";
  if (Same(head + 3, "EXFAT   ")) return "exFAT";
  if (Same(head + 3, "HPFS    ")) return "HPFS";
  uint8_t super[Sector];
  if (ReadWithin(disk, limit, start + 1024, super, Sector) == 0) {
    if (Le16(super + 56) == 0xef53) return "ext2/3/4";
    if (Same(super, "XFSB")) return "XFS";
  }
  // The descriptor lies 32 KiB into the volume, with its mark one byte in. ReadWithin refuses an
  // offset past limit without asking the disk, so probing a short volume does not count as a
  // failed read.
  if (ReadWithin(disk, limit, start + 0x8000, super, Sector) == 0 && Same(super + 1, "CD001")) {
    return "ISO 9660";
  }
  if (ReadWithin(disk, limit, start + 4096 - 10, super, 10) == 0 &&
      (Same(super, "SWAPSPACE2") || Same(super, "SWAP-SPACE"))) {
    return "Linux swap";
  }
  if (ReadWithin(disk, limit, start + 0x10040, super, 8) == 0 && Same(super, "_BHRfS_M")) {
    return "Btrfs";
  }
  return nullptr;
}

// A boot sector's or partition table's 55h AAh at its end.
bool Signed(const uint8_t* sector) {
  return sector[SectorSignature] == 0x55 && sector[SectorSignature + 1] == 0xaa;
}

// An extended partition holds no volume of its own; its start leads to a chain of boot records,
// which Search follows separately from the table's other entries.
bool IsExtended(uint8_t type) {
  return type == 0x05 || type == 0x0f || type == 0x85;
}

// One partition of the table: its number, type and place in bytes.
struct Partition {
  uint8_t number = 0;
  uint8_t type = 0;
  uint64_t start = 0;
  uint64_t length = 0;
};

// A boot sector's geometry, checked field by field; null for a sound one, else the field
// at fault.
const char* ParseBootSector(const uint8_t* b, uint64_t start, FatVolume::Layout& layout) {
  if (b[Jump] != 0xeb && b[Jump] != 0xe9) return "jump instruction";
  const uint32_t bytesPerSector = Le16(b + BytesPerSector);
  if (bytesPerSector < 512 || bytesPerSector > 4096 || !PowerOfTwo(bytesPerSector)) {
    return "bytes per sector";
  }
  const uint32_t sectorsPerCluster = b[SectorsPerCluster];
  if (!PowerOfTwo(sectorsPerCluster)) return "sectors per cluster";
  const uint32_t reserved = Le16(b + ReservedSectors);
  if (reserved == 0) return "reserved sectors";
  const uint32_t fats = b[FatCount];
  if (fats == 0) return "number of FATs";
  const uint32_t rootEntries = Le16(b + RootEntries);
  const uint32_t total16 = Le16(b + TotalSectors16);
  const uint8_t media = b[Media];
  if (media != 0xf0 && media < 0xf8) return "media descriptor";
  const uint32_t fat16Size = Le16(b + SectorsPerFat16);
  const uint32_t total32 = Le32(b + TotalSectors32);
  const uint32_t fatSize = fat16Size != 0 ? fat16Size : Le32(b + SectorsPerFat32);
  if (fatSize == 0) return "sectors per FAT";
  const uint32_t totalSectors = total16 != 0 ? total16 : total32;
  if (totalSectors == 0) return "total sectors";

  const uint64_t rootSectors = (rootEntries * EntryBytes + bytesPerSector - 1) / bytesPerSector;
  const uint64_t dataSector = reserved + static_cast<uint64_t>(fats) * fatSize + rootSectors;
  if (dataSector >= totalSectors) return "total sectors";
  const uint64_t clusters = (totalSectors - dataSector) / sectorsPerCluster;
  if (clusters == 0) return "total sectors";

  layout.type = clusters < 4085    ? FatType::Fat12
                : clusters < 65525 ? FatType::Fat16
                                   : FatType::Fat32;
  uint32_t activeFat = 0;
  if (layout.type == FatType::Fat32) {
    if (rootEntries != 0 || fat16Size != 0) return "FAT32 fields";
    if (Le16(b + FsVersion) != 0) return "FAT32 version";
    if (clusters > 0x0ffffff5) return "total sectors";
    // With mirroring off, only the FAT named in the flags is in use.
    const uint16_t flags = Le16(b + ExtendedFlags);
    if ((flags & MirroringOff) != 0) activeFat = flags & ActiveFatMask;
    if (activeFat >= fats) return "active FAT";
  } else if (rootEntries == 0) {
    return "root folder entries";
  }
  const uint64_t entryBits = layout.type == FatType::Fat12   ? 12
                             : layout.type == FatType::Fat16 ? 16
                                                             : 32;
  if (((clusters + 2) * entryBits + 7) / 8 > static_cast<uint64_t>(fatSize) * bytesPerSector) {
    return "sectors per FAT";
  }

  const uint64_t length = static_cast<uint64_t>(totalSectors) * bytesPerSector;
  layout.start = start;
  layout.end = start + length;
  layout.bytesPerSector = bytesPerSector;
  layout.clusterBytes = bytesPerSector * sectorsPerCluster;
  layout.fatBytes = fatSize * bytesPerSector;
  layout.fatStart =
      start + (reserved + static_cast<uint64_t>(activeFat) * fatSize) * bytesPerSector;
  layout.rootStart = start + (reserved + static_cast<uint64_t>(fats) * fatSize) * bytesPerSector;
  layout.rootBytes = rootEntries * EntryBytes;
  layout.dataStart = start + dataSector * bytesPerSector;
  layout.clusterCount = static_cast<uint32_t>(clusters);
  layout.rootCluster = 0;
  if (layout.type == FatType::Fat32) {
    layout.rootCluster = Le32(b + RootCluster) & 0x0fffffff;
    if (layout.rootCluster < 2 || layout.rootCluster - 2 >= clusters) return "root cluster";
  }
  return nullptr;
}

// Floppies formatted by DOS 1 carry no BPB: their size and the media byte that starts
// their FAT tell the geometry, which is then checked as a BPB would be.
bool OldFloppy(DiskBytes& disk, uint64_t size, FatVolume::Layout& layout) {
  struct Geometry {
    uint64_t bytes;
    uint8_t media;
    uint8_t sectorsPerCluster;
    uint8_t rootEntries;
    uint8_t fatSectors;
  };
  static constexpr Geometry Floppies[] = {
      {163840, 0xfe, 1, 64, 1},   // 160 KB: one side, 8 sectors a track
      {184320, 0xfc, 1, 64, 2},   // 180 KB: one side, 9 sectors
      {327680, 0xff, 2, 112, 1},  // 320 KB: two sides, 8 sectors
      {368640, 0xfd, 2, 112, 2},  // 360 KB: two sides, 9 sectors
  };
  uint8_t fat[3];
  if (ReadWithin(disk, size, Sector, fat, 3) != 0) return false;
  for (const Geometry& g : Floppies) {
    if (g.bytes != size || fat[0] != g.media || fat[1] != 0xff || fat[2] != 0xff) continue;
    uint8_t b[Sector] = {0xeb, 0xfe, 0x90};
    b[BytesPerSector] = Sector & 0xff;
    b[BytesPerSector + 1] = Sector >> 8;
    b[SectorsPerCluster] = g.sectorsPerCluster;
    b[ReservedSectors] = 1;  // the boot sector
    b[FatCount] = 2;
    b[RootEntries] = g.rootEntries;
    const uint32_t sectors = static_cast<uint32_t>(size / Sector);
    b[TotalSectors16] = static_cast<uint8_t>(sectors);
    b[TotalSectors16 + 1] = static_cast<uint8_t>(sectors >> 8);
    b[Media] = g.media;
    b[SectorsPerFat16] = g.fatSectors;
    return ParseBootSector(b, 0, layout) == nullptr;
  }
  return false;
}

// The outcome of reading one would-be boot sector at start; whether the volume fits where
// it lies is the caller's question.
struct BootCheck {
  bool fat = false;  // it is a FAT boot sector (sound or not)
  const char* fault = nullptr;
  uint16_t code = 0;
};

// A sector already read (the image's first) is given as read, and not read again.
BootCheck CheckBootSector(DiskBytes& disk, uint64_t limit, uint64_t start,
                          FatVolume::Layout& layout, const uint8_t* read = nullptr) {
  BootCheck check;
  uint8_t sector[Sector];
  if (read == nullptr) check.code = ReadWithin(disk, limit, start, sector, Sector);
  if (check.code != 0) return check;
  const uint8_t* b = read != nullptr ? read : sector;
  // Only a sector that names a FAT file system, or whose fields all make sense, is taken
  // for a FAT boot sector; anything else is some other content.
  const bool labelled = Same(b + TypeLabel16, "FAT") || Same(b + TypeLabel32, "FAT32");
  check.fault = ParseBootSector(b, start, layout);
  check.fat = check.fault == nullptr || (labelled && (b[Jump] == 0xeb || b[Jump] == 0xe9));
  return check;
}

}  // namespace

uint16_t FatVolume::ReadDirect(uint64_t offset, uint8_t* into, uint32_t count) {
  if (offset < layout_.start || offset > layout_.end || count > layout_.end - offset) {
    return SectorNotFound;
  }
  return ReadDisk(*disk_, offset, into, count);
}

uint16_t FatVolume::WriteDirect(uint64_t offset, const uint8_t* from, uint32_t count) {
  if (offset < layout_.start || offset > layout_.end || count > layout_.end - offset) {
    return SectorNotFound;
  }
  for (Block& block : blocks_) {
    if (block.length != 0 && offset < block.start + block.length && block.start < offset + count) {
      block.length = 0;
    }
  }
  disk_->Write(offset, from, count);
  return disk_->TakeResult();
}

void FatVolume::DropCache() {
  // A length of 0 marks a block as empty, and ReadCached never matches such a block, whatever
  // start it still has.
  for (Block& block : blocks_) block.length = 0;
}

uint16_t FatVolume::ReadCached(uint64_t offset, uint8_t* into, uint32_t count) {
  if (offset < layout_.start || offset > layout_.end || count > layout_.end - offset) {
    return SectorNotFound;
  }
  while (count > 0) {
    uint64_t blockStart = offset - offset % BlockBytes;
    uint64_t blockEnd = blockStart + BlockBytes;
    if (blockStart < layout_.start) blockStart = layout_.start;
    if (blockEnd > layout_.end) blockEnd = layout_.end;
    int found = -1;
    if (blocks_[lastFound_].length != 0 && blocks_[lastFound_].start == blockStart) {
      found = lastFound_;
    }
    int oldest = 0;
    for (int k = 0; found < 0 && k < Blocks; ++k) {
      const Block& block = blocks_[k];
      if (block.length != 0 && block.start == blockStart) found = k;
      if (block.lastUse < blocks_[oldest].lastUse || block.length == 0) oldest = k;
    }
    if (found < 0) {
      found = oldest;
      Block& block = blocks_[found];
      block.length = 0;
      const uint32_t length = static_cast<uint32_t>(blockEnd - blockStart);
      const uint16_t code = ReadDisk(*disk_, blockStart, bytes_[found], length);
      if (code != 0) return code;
      block.start = blockStart;
      block.length = length;
    }
    Block& block = blocks_[found];
    block.lastUse = ++useClock_;
    lastFound_ = found;
    const uint32_t at = static_cast<uint32_t>(offset - block.start);
    uint32_t take = block.length - at;
    if (take > count) take = count;
    for (uint32_t i = 0; i < take; ++i) into[i] = bytes_[found][at + i];
    into += take;
    offset += take;
    count -= take;
  }
  return 0;
}

uint16_t FatVolume::NextCluster(uint32_t cluster, uint32_t& next) {
  const uint32_t width = layout_.type == FatType::Fat32 ? 4 : 2;
  const uint64_t offset =
      layout_.fatStart + (layout_.type == FatType::Fat12 ? cluster + cluster / 2
                                                         : static_cast<uint64_t>(cluster) * width);
  // Straight from the block the last read found where it holds the entry, as a chain's
  // walk mostly finds it; else through the cache.
  uint8_t copy[4] = {};
  const uint8_t* e = copy;
  const Block& hot = blocks_[lastFound_];
  if (hot.length != 0 && offset >= hot.start && offset - hot.start + width <= hot.length) {
    e = bytes_[lastFound_] + (offset - hot.start);
  } else if (const uint16_t code = ReadCached(offset, copy, width); code != 0) {
    next = 0;
    return code;
  }
  switch (layout_.type) {
    case FatType::Fat12:
      next = (cluster & 1) != 0 ? Le16(e) >> 4 : Le16(e) & 0x0fff;
      break;
    case FatType::Fat16:
      next = Le16(e);
      break;
    case FatType::Fat32:
      next = Le32(e) & 0x0fffffff;
      break;
  }
  return 0;
}

// The bad-cluster mark, 0FF7h in FAT12, is not an end. It exceeds any number such a volume can
// have, since 4,084 clusters are numbered up to 0FF5h.
bool FatVolume::EndOfChain(uint32_t value) const {
  switch (layout_.type) {
    case FatType::Fat12:
      return value >= 0x0ff8;
    case FatType::Fat16:
      return value >= 0xfff8;
    case FatType::Fat32:
      return value >= 0x0ffffff8;
  }
  return true;
}

namespace {

// The image as the search reads it: the first read that failed is kept, so that a search
// that could not read everything says so instead of naming what it did not see.
class WatchedDisk final : public DiskBytes {
 public:
  explicit WatchedDisk(DiskBytes& disk) : disk_(disk) {}
  uint64_t Size() override { return disk_.Size(); }
  void Read(uint64_t offset, uint8_t* buffer, uint32_t count) override {
    const uint16_t code = ReadDisk(disk_, offset, buffer, count);
    if (code != 0 && failure == 0) {
      failure = code;
      failedAt = offset;
    }
    Leave(code);
  }
  void Write(uint64_t, const uint8_t*, uint32_t) override { Leave(WriteProtected); }
  void Flush() override { Leave(0); }
  bool Writable() override { return false; }

  uint16_t failure = 0;
  uint64_t failedAt = 0;

 private:
  DiskBytes& disk_;
};

DiskSearch Search(DiskBytes& disk, uint8_t partition, FatVolume::Layout& found) {
  DiskSearch search;
  search.partition = partition;

  uint64_t size = disk.Size();
  // A VMDK's text descriptor may be shorter than a sector: what there is is still read for
  // a container's mark before the image is called too short.
  uint8_t first[Sector] = {};
  search.code =
      size == 0 ? 0
                : ReadDisk(disk, 0, first, static_cast<uint32_t>(size < Sector ? size : Sector));
  if (search.code != 0) {
    search.finding = DiskFinding::Unreadable;
    search.name = "its first sector";
    return search;
  }
  if (const ContainerFormat* format = ContainerOf(first, size)) return Contained(search, *format);
  if (size < Sector) {
    search.finding = DiskFinding::TooShort;
    return search;
  }
  // A fixed VHD is the raw disk followed by its footer.
  uint8_t footer[VhdFooter];
  if (size >= 2 * Sector && ReadDisk(disk, size - VhdFooter, footer, VhdFooter) == 0 &&
      Same(footer, "conectix")) {
    if (Be32(footer + 60) != 2) return Contained(search, DynamicVhd);
    size -= VhdFooter;
  }

  FatVolume::Layout layout;
  const BootCheck bare = CheckBootSector(disk, size, 0, layout, first);
  if (bare.fat) {
    if (partition != 0) {
      search.finding = DiskFinding::NoPartitionTable;
      return search;
    }
    if (bare.fault != nullptr) {
      search.finding = DiskFinding::BadBootSector;
      search.name = bare.fault;
      return search;
    }
    if (layout.end > size) {
      search.finding = DiskFinding::VolumePastEnd;
      return search;
    }
    found = layout;
    search.finding = DiskFinding::VolumeFound;
    return search;
  }

  // A partition table: four entries at 446, boot flags 0 or 80h, the 55h AAh signature.
  const uint8_t* table = first + PartitionTable;
  bool isTable = Signed(first);
  bool any = false;
  for (int i = 0; i < 4 && isTable; ++i) {
    const uint8_t* e = table + PartitionEntryBytes * i;
    if ((e[PartitionStatus] & 0x7f) != 0) isTable = false;
    if (e[PartitionType] != 0 && Le32(e + PartitionSectors) != 0) {
      any = true;
      if (Le32(e + PartitionStart) == 0) isTable = false;
    }
  }
  if ((!isTable || !any) && partition == 0 && OldFloppy(disk, size, layout)) {
    found = layout;
    search.finding = DiskFinding::VolumeFound;
    return search;
  }
  if (!isTable || !any) {
    const char* other = OtherFileSystem(disk, size, 0);
    search.finding = other != nullptr ? DiskFinding::OtherFileSystem : DiskFinding::NoFileSystem;
    search.name = other != nullptr ? other : "";
    return search;
  }
  if (table[PartitionType] == 0xee) {
    search.finding = DiskFinding::GptPartitionTable;
    return search;
  }

  // The partitions in their numbers' order: 1-4 in the table, then the logical ones.
  uint8_t firstPastEnd = 0;
  // Once the first FAT volume is found (partition 0 asked for), the rest are only counted.
  uint8_t fatPartitions = 0;
  auto consider = [&](const Partition& p, bool& done) {
    if (partition != 0 && p.number != partition) return;
    const bool pastEnd = p.start > size || p.length > size - p.start;
    FatVolume::Layout candidate;
    if (search.Found()) {
      const BootCheck other = CheckBootSector(disk, size, p.start, candidate);
      if (!pastEnd && other.fat && other.fault == nullptr) ++fatPartitions;
      return;
    }
    done = partition != 0;
    search.partition = p.number;
    search.partitionType = p.type;
    const BootCheck check = CheckBootSector(disk, size, p.start, candidate);
    // Only a partition that was read and holds no FAT volume is passed over: one that
    // cannot be read might hold the volume meant, and the next is never taken in its place.
    if (partition == 0 && !check.fat && (check.code == 0 || pastEnd)) {
      // Told in the end, if no partition holds a FAT volume.
      if (pastEnd && firstPastEnd == 0) firstPastEnd = p.number;
      return;
    }
    done = true;
    if (pastEnd) {
      search.finding = DiskFinding::PartitionPastEnd;
    } else if (check.code != 0) {
      search.finding = DiskFinding::Unreadable;
      search.code = check.code;
      search.offset = p.start;
      search.name = "the boot sector";
    } else if (!check.fat) {
      search.finding = DiskFinding::PartitionNotFat;
      const char* other = OtherFileSystem(disk, p.start + p.length, p.start);
      search.name = other != nullptr ? other : "";
    } else if (check.fault != nullptr) {
      search.finding = DiskFinding::BadBootSector;
      search.name = check.fault;
    } else if (candidate.end > p.start + p.length) {
      search.finding = DiskFinding::VolumePastEnd;
    } else {
      candidate.partition = p.number;
      found = candidate;
      search.finding = DiskFinding::VolumeFound;
      fatPartitions = 1;
      // With the partition left to the search, the others are counted too.
      done = partition != 0;
    }
  };

  bool done = false;
  for (int i = 0; i < 4 && !done; ++i) {
    const uint8_t* e = table + PartitionEntryBytes * i;
    if (partition == i + 1 && IsExtended(e[PartitionType]) && Le32(e + PartitionSectors) != 0) {
      search.finding = DiskFinding::ExtendedPartition;
      search.partitionType = e[PartitionType];
      return search;
    }
    if (e[PartitionType] == 0 || Le32(e + PartitionSectors) == 0 || IsExtended(e[PartitionType])) {
      continue;
    }
    consider(Partition{static_cast<uint8_t>(i + 1), e[PartitionType],
                       Le32(e + PartitionStart) * uint64_t{Sector},
                       Le32(e + PartitionSectors) * uint64_t{Sector}},
             done);
  }
  uint8_t number = 5;
  for (int i = 0; i < 4 && !done; ++i) {
    const uint8_t* e = table + PartitionEntryBytes * i;
    if (!IsExtended(e[PartitionType]) || Le32(e + PartitionSectors) == 0) continue;
    const uint64_t extendedStart = Le32(e + PartitionStart) * uint64_t{Sector};
    uint64_t link = extendedStart;
    // Each extended boot record holds one logical partition and the link to the next;
    // a chain that loops or runs on is cut after MaxLogical records.
    for (int k = 0; k < MaxLogical && !done; ++k) {
      uint8_t record[Sector];
      if (ReadWithin(disk, size, link, record, Sector) != 0) break;
      if (!Signed(record)) break;
      const uint8_t* logical = record + PartitionTable;
      if (logical[PartitionType] != 0 && Le32(logical + PartitionSectors) != 0) {
        consider(Partition{number, logical[PartitionType],
                           link + Le32(logical + PartitionStart) * uint64_t{Sector},
                           Le32(logical + PartitionSectors) * uint64_t{Sector}},
                 done);
        ++number;
      }
      const uint8_t* next = logical + PartitionEntryBytes;
      if (!IsExtended(next[PartitionType]) || Le32(next + PartitionStart) == 0) break;
      link = extendedStart + Le32(next + PartitionStart) * uint64_t{Sector};
    }
  }
  if (search.Found()) {
    search.fatPartitions = fatPartitions;
    return search;
  }
  if (done) return search;
  search.partitionType = 0;
  if (partition == 0 && firstPastEnd != 0) {
    search.finding = DiskFinding::PartitionPastEnd;
    search.partition = firstPastEnd;
    return search;
  }
  search.finding = partition == 0 ? DiskFinding::NoFatPartition : DiskFinding::NoSuchPartition;
  search.partition = partition;
  return search;
}

}  // namespace

DiskSearch FindVolume(DiskBytes& disk, uint8_t partition, FatVolume& volume) {
  volume.disk_ = &disk;
  volume.layout_ = FatVolume::Layout{};
  volume.DropCache();
  WatchedDisk watched(disk);
  FatVolume::Layout found;
  DiskSearch search = Search(watched, partition, found);
  if (search.Found()) {
    volume.layout_ = found;
  } else if (watched.failure != 0 && search.finding != DiskFinding::Unreadable) {
    search.finding = DiskFinding::Unreadable;
    search.code = watched.failure;
    search.offset = watched.failedAt;
    search.name = "";
  }
  return search;
}

}  // namespace veskor

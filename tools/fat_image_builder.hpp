// Builds small FAT12, FAT16 and FAT32 volumes byte by byte for the tests and the fuzz
// corpus, and says where everything in them lies, so that a test can damage exactly the
// field, the FAT entry or the folder it means to. Images made by Debian's own tools are
// the other half of the image tests; these are the ones that need known places. Every
// field lies where platform/fat/fat_layout.hpp says, as the reader takes it from there.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/fat/fat_layout.hpp"

namespace veskor::tools {

struct FatImageFile {
  std::string path;  // 8.3 names in upper case, "/" between folders: "NET/IPX.COM"
  std::vector<uint8_t> bytes;
  uint8_t attributes = fat_layout::ArchiveAttribute;
};

struct FatImageLayout {
  int type = 12;  // 12, 16 or 32: the cluster count is made to fit it
  uint32_t bytesPerSector = 512;
  uint32_t sectorsPerCluster = 1;
  uint32_t clusters = 0;      // 0: the fewest the type allows (and at least 64)
  uint32_t rootEntries = 64;  // FAT12/16
  uint32_t fats = 2;
  bool fragmented = false;  // every file's clusters with a free one between each two
};

struct BuiltFatImage {
  std::vector<uint8_t> bytes;
  int type = 12;
  uint32_t bytesPerSector = 512;
  uint32_t clusterBytes = 512;
  uint32_t clusterCount = 0;
  uint32_t fats = 2;
  uint64_t fatOffset = 0;    // the first FAT
  uint64_t fatBytes = 0;     // one FAT
  uint64_t rootOffset = 0;   // FAT12/16: the fixed root folder
  uint64_t dataOffset = 0;   // cluster 2
  uint32_t rootCluster = 0;  // FAT32

  struct Placed {
    std::string path;
    uint64_t entryOffset = 0;  // its 32-byte folder entry
    std::vector<uint32_t> clusters;
  };
  std::vector<Placed> placed;  // files and folders, in the order made

  const Placed& Find(const std::string& path) const {
    for (const Placed& p : placed) {
      if (p.path == path) return p;
    }
    static const Placed none;
    return none;
  }
  uint64_t ClusterOffset(uint32_t cluster) const {
    return dataOffset + static_cast<uint64_t>(cluster - 2) * clusterBytes;
  }
  // The byte at offset within the file's contents, as the image holds it.
  uint64_t FileByteOffset(const std::string& path, size_t offset) const {
    const Placed& p = Find(path);
    return ClusterOffset(p.clusters[offset / clusterBytes]) + offset % clusterBytes;
  }
  // Sets cluster's entry in every FAT.
  void SetFatEntry(uint32_t cluster, uint32_t value) {
    for (uint32_t f = 0; f < fats; ++f) {
      uint8_t* fat = bytes.data() + fatOffset + f * fatBytes;
      if (type == 12) {
        uint8_t* e = fat + cluster + cluster / 2;
        if (cluster & 1) {
          e[0] = static_cast<uint8_t>((e[0] & 0x0f) | (value << 4 & 0xf0));
          e[1] = static_cast<uint8_t>(value >> 4);
        } else {
          e[0] = static_cast<uint8_t>(value);
          e[1] = static_cast<uint8_t>((e[1] & 0xf0) | (value >> 8 & 0x0f));
        }
      } else if (type == 16) {
        fat[cluster * 2] = static_cast<uint8_t>(value);
        fat[cluster * 2 + 1] = static_cast<uint8_t>(value >> 8);
      } else {
        for (int k = 0; k < 4; ++k) fat[cluster * 4 + k] = static_cast<uint8_t>(value >> (8 * k));
      }
    }
  }
  uint32_t EndOfChain() const { return type == 12 ? 0xfff : type == 16 ? 0xffff : 0x0fffffff; }
  void Put16(uint64_t at, uint32_t value) {
    bytes[at] = static_cast<uint8_t>(value);
    bytes[at + 1] = static_cast<uint8_t>(value >> 8);
  }
  void Put32(uint64_t at, uint32_t value) {
    Put16(at, value & 0xffff);
    Put16(at + 2, value >> 16);
  }
};

namespace fat_detail {

inline void Name11(const std::string& name, uint8_t* out) {
  for (int i = 0; i < 11; ++i) out[i] = ' ';
  // A folder's own entries, "." and "..", are stored as they are written.
  if (name == "." || name == "..") {
    for (size_t i = 0; i < name.size(); ++i) out[i] = '.';
    return;
  }
  const size_t dot = name.find('.');
  const std::string base = name.substr(0, dot);
  const std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
  for (size_t i = 0; i < base.size() && i < 8; ++i) out[i] = static_cast<uint8_t>(base[i]);
  for (size_t i = 0; i < ext.size() && i < 3; ++i) out[8 + i] = static_cast<uint8_t>(ext[i]);
}

}  // namespace fat_detail

// The volume with files (their folders made as needed, one cluster each).
inline BuiltFatImage BuildFatImage(const FatImageLayout& layout,
                                   const std::vector<FatImageFile>& files) {
  BuiltFatImage image;
  image.type = layout.type;
  image.bytesPerSector = layout.bytesPerSector;
  image.clusterBytes = layout.bytesPerSector * layout.sectorsPerCluster;
  image.fats = layout.fats;
  uint32_t clusters = layout.clusters;
  if (clusters == 0) {
    // Room for every file (twice that when spread out) and a cluster for each folder.
    uint64_t needed = 16;
    for (const FatImageFile& file : files) {
      const uint64_t own = (file.bytes.size() + image.clusterBytes - 1) / image.clusterBytes;
      needed += (layout.fragmented ? 2 : 1) * own + 1;
    }
    clusters = layout.type == 12 ? 64 : layout.type == 16 ? 4085 : 65525;
    if (clusters < needed) clusters = static_cast<uint32_t>(needed);
  }
  image.clusterCount = clusters;

  const uint32_t bps = layout.bytesPerSector;
  const uint32_t reserved = layout.type == 32 ? 32 : 1;
  const uint32_t rootEntries = layout.type == 32 ? 0 : layout.rootEntries;
  const uint32_t rootSectors = (rootEntries * 32 + bps - 1) / bps;
  const uint64_t fatBits = static_cast<uint64_t>(clusters + 2) *
                           static_cast<uint64_t>(layout.type == 32 ? 32 : layout.type);
  const uint32_t fatSectors = static_cast<uint32_t>((fatBits / 8 + 1 + bps - 1) / bps);
  const uint32_t dataSector = reserved + layout.fats * fatSectors + rootSectors;
  const uint32_t totalSectors = dataSector + clusters * layout.sectorsPerCluster;

  image.fatOffset = static_cast<uint64_t>(reserved) * bps;
  image.fatBytes = static_cast<uint64_t>(fatSectors) * bps;
  image.rootOffset = image.fatOffset + layout.fats * image.fatBytes;
  image.dataOffset = static_cast<uint64_t>(dataSector) * bps;
  image.bytes.assign(static_cast<size_t>(totalSectors) * bps, 0);

  uint8_t* b = image.bytes.data();
  namespace field = fat_layout;
  b[field::Jump] = 0xeb;
  b[field::Jump + 1] = layout.type == 32 ? 0x58 : 0x3c;
  b[field::Jump + 2] = 0x90;
  for (int i = 0; i < 8; ++i) b[field::OemName + i] = static_cast<uint8_t>("MSWIN4.1"[i]);
  image.Put16(field::BytesPerSector, bps);
  b[field::SectorsPerCluster] = static_cast<uint8_t>(layout.sectorsPerCluster);
  image.Put16(field::ReservedSectors, reserved);
  b[field::FatCount] = static_cast<uint8_t>(layout.fats);
  image.Put16(field::RootEntries, rootEntries);
  if (totalSectors < 65536 && layout.type != 32) {
    image.Put16(field::TotalSectors16, totalSectors);
  } else {
    image.Put32(field::TotalSectors32, totalSectors);
  }
  b[field::Media] = 0xf8;
  image.Put16(field::SectorsPerTrack, 63);
  image.Put16(field::Heads, 255);
  const char* label = layout.type == 12 ? "FAT12   " : layout.type == 16 ? "FAT16   " : "FAT32   ";
  if (layout.type == 32) {
    image.Put32(field::SectorsPerFat32, fatSectors);
    image.rootCluster = 2;
    image.Put32(field::RootCluster, 2);
    image.Put16(field::FsInfoSector, 1);
    image.Put16(field::BackupBoot, 6);
    b[field::BootSignature32] = 0x29;
    for (int i = 0; i < 8; ++i) b[field::TypeLabel32 + i] = static_cast<uint8_t>(label[i]);
  } else {
    image.Put16(field::SectorsPerFat16, fatSectors);
    b[field::BootSignature16] = 0x29;
    for (int i = 0; i < 8; ++i) b[field::TypeLabel16 + i] = static_cast<uint8_t>(label[i]);
  }
  b[field::SectorSignature] = 0x55;
  b[field::SectorSignature + 1] = 0xaa;

  image.SetFatEntry(0, 0x0fffff00 | 0xf8);
  image.SetFatEntry(1, image.EndOfChain());
  uint32_t nextFree = 2;
  if (layout.type == 32) {
    image.SetFatEntry(2, image.EndOfChain());
    nextFree = 3;
  }
  auto allocate = [&](size_t count, bool spread) {
    std::vector<uint32_t> chain;
    for (size_t k = 0; k < count; ++k) {
      if (nextFree - 2 >= clusters) throw std::length_error("the files do not fit the volume");
      chain.push_back(nextFree);
      nextFree += spread ? 2 : 1;
    }
    for (size_t k = 0; k < chain.size(); ++k) {
      image.SetFatEntry(chain[k], k + 1 < chain.size() ? chain[k + 1] : image.EndOfChain());
    }
    return chain;
  };

  // Each folder is one cluster, its entries one after the other.
  struct Folder {
    std::string path;
    uint32_t cluster;  // 0: the root
    uint32_t used;
  };
  std::vector<Folder> folders = {{"", layout.type == 32 ? 2u : 0u, 0}};
  auto slot = [&](Folder& folder) -> uint64_t {
    const uint64_t base =
        folder.cluster == 0 ? image.rootOffset : image.ClusterOffset(folder.cluster);
    return base + fat_layout::EntryBytes * folder.used++;
  };
  auto writeEntry = [&](uint64_t at, const std::string& name, uint8_t attributes, uint32_t cluster,
                        uint32_t size) {
    fat_detail::Name11(name, b + at + field::EntryName);
    b[at + field::EntryAttributes] = attributes;
    image.Put16(at + field::EntryClusterHigh, cluster >> 16);
    image.Put16(at + field::EntryTime, 0x6000);  // 12:00
    image.Put16(at + field::EntryDate, 0x5a21);  // 2025-01-01
    image.Put16(at + field::EntryClusterLow, cluster & 0xffff);
    image.Put32(at + field::EntrySize, size);
  };
  auto folderOf = [&](const std::string& path) -> size_t {
    size_t current = 0;
    size_t start = 0;
    for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', start)) {
      const std::string sub = path.substr(0, slash);
      size_t found = 0;
      for (size_t k = 0; k < folders.size(); ++k) {
        if (folders[k].path == sub) found = k;
      }
      if (found == 0) {
        const uint32_t cluster = allocate(1, false)[0];
        const uint64_t at = slot(folders[current]);
        writeEntry(at, path.substr(start, slash - start), fat_layout::FolderAttribute, cluster, 0);
        image.placed.push_back({sub, at, {cluster}});
        folders.push_back({sub, cluster, 0});
        found = folders.size() - 1;
        Folder& made = folders[found];
        writeEntry(slot(made), ".", fat_layout::FolderAttribute, cluster, 0);
        writeEntry(slot(made), "..", fat_layout::FolderAttribute,
                   folders[current].cluster == image.rootCluster ? 0 : folders[current].cluster, 0);
      }
      current = found;
      start = slash + 1;
    }
    return current;
  };

  for (const FatImageFile& file : files) {
    const size_t folder = folderOf(file.path);
    const std::string name =
        file.path.substr(file.path.rfind('/') == std::string::npos ? 0 : file.path.rfind('/') + 1);
    const size_t count = (file.bytes.size() + image.clusterBytes - 1) / image.clusterBytes;
    const std::vector<uint32_t> chain = allocate(count, layout.fragmented);
    const uint64_t at = slot(folders[folder]);
    writeEntry(at, name, file.attributes, chain.empty() ? 0 : chain[0],
               static_cast<uint32_t>(file.bytes.size()));
    image.placed.push_back({file.path, at, chain});
    for (size_t k = 0; k < file.bytes.size(); ++k) {
      image.bytes[image.ClusterOffset(chain[k / image.clusterBytes]) + k % image.clusterBytes] =
          file.bytes[k];
    }
  }
  return image;
}

// A hard-disk image: an MBR with one partition of the given type at startSector that holds
// volume, and room for nothing else.
inline std::vector<uint8_t> InPartition(const std::vector<uint8_t>& volume, uint8_t type,
                                        uint32_t startSector = 2048) {
  std::vector<uint8_t> disk(static_cast<size_t>(startSector) * 512, 0);
  namespace field = fat_layout;
  uint8_t* e = disk.data() + field::PartitionTable;
  e[field::PartitionType] = type;
  const uint32_t sectors = static_cast<uint32_t>(volume.size() / 512);
  for (int k = 0; k < 4; ++k) {
    e[field::PartitionStart + k] = static_cast<uint8_t>(startSector >> (8 * k));
    e[field::PartitionSectors + k] = static_cast<uint8_t>(sectors >> (8 * k));
  }
  disk[field::SectorSignature] = 0x55;
  disk[field::SectorSignature + 1] = 0xaa;
  disk.insert(disk.end(), volume.begin(), volume.end());
  return disk;
}

}  // namespace veskor::tools

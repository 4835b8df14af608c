// Folders of a FAT volume: their entries one by one, and DOS paths looked up in them the
// way DOS does (8.3 names without regard to case, "\" or "/" between folders, from the
// root; a VFAT long name matches as well). Damage (a looping or broken folder chain) ends
// a folder with DamagedVolume and a typed fault, never a hang.
#pragma once

#include <stdint.h>

#include "fat_fault.hpp"
#include "fat_layout.hpp"
#include "fat_volume.hpp"
#include "platform/text.hpp"

namespace veskor {

class ClusterClaims;

using fat_layout::FolderAttribute;
using fat_layout::LabelAttribute;
using fat_layout::ReadOnlyAttribute;

// One file or folder of a folder.
struct FatEntry {
  Text<12> name;       // the 8.3 name as DOS writes it: "IPX.COM", "NET"
  Text<255> longName;  // the VFAT long name in UTF-8; empty where it has none
  uint8_t attributes = 0;
  uint32_t firstCluster = 0;  // 0 for an empty file (and for the root as a ".." target)
  uint32_t size = 0;
  uint32_t modified = 0;  // the last-write date (high half) and time, as stored
  uint64_t where = 0;     // the 32-byte entry's offset in the image
  bool IsFolder() const { return (attributes & FolderAttribute) != 0; }
};

// Walks one folder's entries, skipping deleted ones, volume labels and "." and "..".
class FatFolder {
 public:
  // The folder whose first cluster is given; 0 is the root folder.
  FatFolder(FatVolume& volume, uint32_t firstCluster);

  // The next file or folder; false at the folder's end, where it is damaged or where a
  // read failed (Code() then tells which: 0 for a clean end, DamagedVolume or the disk's
  // code, with Fault() saying what and where; its name and entry are the caller's to add).
  bool Next(FatEntry& entry);
  uint16_t Code() const { return code_; }
  const FatFault& Fault() const { return fault_; }

  // From here on each further cluster of the chain is claimed for owner in claims; one
  // that another folder holds ends the folder as cross-linked (one it holds itself, as a
  // loop), so that no cluster is read for two folders.
  void Claim(class ClusterClaims* claims, int32_t owner) {
    claims_ = claims;
    owner_ = owner;
  }

 private:
  bool NextSlot(uint64_t& where);
  // Ends the folder with what was found.
  void End(uint16_t code, FaultKind kind, uint32_t cluster);
  void TakeLongNamePart(const uint8_t* slot);

  FatVolume& volume_;
  bool fixedRoot_ = false;  // the FAT12/16 root, outside the clusters
  uint32_t cluster_ = 0;    // the cluster being read
  uint32_t offset_ = 0;     // in that cluster (or the fixed root)
  uint32_t clustersWalked_ = 0;
  // Brent's loop finding: a cluster the walk met, and how far it has gone since.
  uint32_t marked_ = 0;
  uint32_t markedSteps_ = 0;
  uint32_t markedSpan_ = 1;
  bool started_ = false;
  bool ended_ = false;
  uint16_t code_ = 0;
  FatFault fault_;
  ClusterClaims* claims_ = nullptr;
  int32_t owner_ = 0;
  // The VFAT long name gathered from the slots before an entry, last part first.
  uint16_t longName_[260] = {};
  uint8_t longExpected_ = 0;  // the ordinal of the next part; 0: none being gathered
  uint8_t longChecksum_ = 0;
  bool longComplete_ = false;
};

// Looks path up from the root: 0 with the entry filled, 2 (file not found) where the last
// name is missing, 3 (path not found) where a folder on the way is; a damaged folder, or
// one that could not be read, gives its code with fault filled (folder set, its name and
// entry, path).
uint16_t FindPath(FatVolume& volume, const FileName& path, FatEntry& entry, FatFault& fault);

// Folders nested deeper than this are not followed by a path: more than a DOS path reaches.
inline constexpr int MaxPathDepth = 64;

// The longest folder FAT allows, in entries.
inline constexpr uint32_t MaxFolderEntries = 65536;

}  // namespace veskor

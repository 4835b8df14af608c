// Every folder of a FAT volume, each folder and each of its clusters read once: from the
// root down, folder by folder in the order they are met (breadth first), each folder's
// entries in their order. A folder whose chain runs into a cluster another folder's chain
// or entry already holds is cross-linked: it is read up to there and named, never read
// again; so the cost grows with the volume's folders and entries, not their square.
#pragma once

#include <stdint.h>

#include "fat_fault.hpp"
#include "fat_folder.hpp"
#include "fat_volume.hpp"
#include "platform/text.hpp"

namespace veskor {

// The clusters that the folders met so far hold, each with the folder that holds it: a
// fixed table, searched by a hash of the cluster, so that a look-up costs the same however
// many folders there are.
class ClusterClaims {
 public:
  static constexpr uint32_t Slots = 1u << 18;
  // Kept below half full, so that a look-up ends soon.
  static constexpr uint32_t Most = Slots / 2;

  void Clear();
  // The folder that holds cluster, or -1; a cluster of no folder yet is taken for owner.
  int32_t Claim(uint32_t cluster, int32_t owner);
  // The folder that holds cluster, or -1.
  int32_t Owner(uint32_t cluster) const;
  uint32_t Count() const { return count_; }

 private:
  // All zeros when empty, so that the table takes no room in the page's module.
  struct Slot {
    uint32_t cluster = 0;  // 0: empty (no data cluster is numbered below 2)
    int32_t ownerPlusOne = 0;
  };
  uint32_t Find(uint32_t cluster) const;

  Slot slots_[Slots] = {};
  uint32_t count_ = 0;
};

class FatWalk {
 public:
  // Far more than a DOS or Windows installation holds; a volume with more is walked this
  // far, and Walk says so.
  static constexpr int32_t MaxFolders = 65536;

  struct Folder {
    uint32_t cluster = 0;  // 0: the root
    int32_t parent = 0;    // the root's own is not used
    uint32_t depth = 0;    // folders from the root to it: 0 for the root
    Text<12> name;
  };

  // Told of what the walk meets.
  class Visitor {
   public:
    // Each file (not folder) of folder, in the order of its entries.
    virtual void File(int32_t folder, const FatEntry& entry) = 0;
    // A folder entry of folder whose folder is not read: it leads to the root, claims
    // cluster 0, or starts in a cluster another folder holds (fault says which).
    virtual void Passed(int32_t folder, const FatEntry& entry, const FatFault& fault) = 0;
    // A folder that could not be read to its end.
    virtual void Unreadable(int32_t folder, const FatFault& fault) = 0;

   protected:
    ~Visitor() = default;
  };

  // Walks the volume; false where it stopped early, since the volume has more folders (or
  // folder clusters) than the walk keeps.
  // keep: how many folders to keep at most (a test's smaller volume stands for a larger).
  bool Walk(FatVolume& volume, Visitor& visitor, int32_t keep = MaxFolders);
  // The folder's DOS path from the root ("NET\SUB"; empty for the root).
  void PathOf(int32_t folder, FileName& path) const;
  const Folder& At(int32_t folder) const { return folders_[folder]; }
  // The folder that holds cluster in its chain (or, as its first, in its entry), or -1.
  int32_t FolderOfCluster(uint32_t cluster) const { return claims_.Owner(cluster); }

 private:
  Folder folders_[MaxFolders] = {};
  int32_t count_ = 0;
  ClusterClaims claims_;
};

// The walk's tables are large (some megabytes): the host and the page keep one, shared by
// the search and the save's check, which never run at once. It starts as all zeros, so it
// takes no room in the page's module.
FatWalk& SharedWalk();

}  // namespace veskor

#include "fat_walk.hpp"

#include "platform/result_codes.hpp"

namespace veskor {

using namespace dos_code;

void ClusterClaims::Clear() {
  // An empty table is all zeros already: the first walk of a run (a save's check) does not
  // write its 2 MiB, nor make the system give the run every page of it.
  if (count_ == 0) return;
  for (Slot& slot : slots_) slot = Slot{};
  count_ = 0;
}

uint32_t ClusterClaims::Find(uint32_t cluster) const {
  // Fibonacci hashing spreads blocks of 64 clusters over the table, and the clusters of
  // one block stay side by side, as a chain's clusters follow each other: looking up a
  // driver's chain touches a few parts of the table, not a page for each cluster.
  static_assert(Slots == 64u << 12);
  const uint32_t block = ((cluster >> 6) * 2654435769u) >> 20;
  uint32_t at = (block << 6 | (cluster & 63)) & (Slots - 1);
  while (slots_[at].cluster != 0 && slots_[at].cluster != cluster) at = (at + 1) & (Slots - 1);
  return at;
}

int32_t ClusterClaims::Claim(uint32_t cluster, int32_t owner) {
  Slot& slot = slots_[Find(cluster)];
  if (slot.cluster == cluster) return slot.ownerPlusOne - 1;
  // Never full: the walk stops before Most clusters are held.
  slot.cluster = cluster;
  slot.ownerPlusOne = owner + 1;
  ++count_;
  return -1;
}

int32_t ClusterClaims::Owner(uint32_t cluster) const {
  const Slot& slot = slots_[Find(cluster)];
  return slot.cluster == cluster ? slot.ownerPlusOne - 1 : -1;
}

namespace {
constinit FatWalk walk;
}  // namespace

FatWalk& SharedWalk() {
  return walk;
}

bool FatWalk::Walk(FatVolume& volume, Visitor& visitor, int32_t keep) {
  if (keep > MaxFolders) keep = MaxFolders;
  claims_.Clear();
  count_ = 0;
  folders_[count_++] = Folder{};
  // On FAT32 the root is a cluster chain that a damaged entry may lead back to.
  const uint32_t rootCluster = volume.Geometry().rootCluster;
  bool whole = true;
  for (int32_t f = 0; f < count_; ++f) {
    // A folder holds at most 4,096 clusters (65,536 entries of 32 bytes in clusters of at
    // least 512): one more folder always fits below Most.
    if (claims_.Count() + 4096 > ClusterClaims::Most) return false;
    FatFolder folder(volume, folders_[f].cluster);
    const uint32_t first = folders_[f].cluster == 0 ? rootCluster : folders_[f].cluster;
    if (first != 0 && volume.ValidCluster(first)) claims_.Claim(first, f);
    folder.Claim(&claims_, f);
    FatEntry entry;
    while (folder.Next(entry)) {
      if (!entry.IsFolder()) {
        visitor.File(f, entry);
        continue;
      }
      FatFault why;
      why.folder = true;
      why.name = entry.name;
      why.cluster = entry.firstCluster;
      why.code = DamagedVolume;
      // Only ".." (never returned) may lead to the root.
      if (entry.firstCluster == 0) {
        why.kind = FaultKind::OutOfRange;
        visitor.Passed(f, entry, why);
        continue;
      }
      if (const int32_t other = claims_.Owner(entry.firstCluster); other >= 0) {
        why.kind = FaultKind::CrossLink;
        why.otherName = folders_[other].name;
        why.otherFolder = true;
        visitor.Passed(f, entry, why);
        continue;
      }
      if (count_ == keep) {
        whole = false;
        continue;
      }
      // A folder entry outside the volume is told when the folder is read.
      if (volume.ValidCluster(entry.firstCluster)) claims_.Claim(entry.firstCluster, count_);
      folders_[count_++] = Folder{entry.firstCluster, f, folders_[f].depth + 1, entry.name};
    }
    if (folder.Code() != 0) {
      FatFault fault = folder.Fault();
      fault.name = folders_[f].name;
      if (fault.kind == FaultKind::CrossLink) {
        fault.otherName = folders_[claims_.Owner(fault.cluster)].name;
        fault.otherFolder = true;
      }
      visitor.Unreadable(f, fault);
    }
  }
  return whole;
}

void FatWalk::PathOf(int32_t folder, FileName& path) const {
  // The names from the folder up to the root, then written the other way round; a DOS
  // path is far shorter than the walk's folders are deep.
  int32_t trail[128];
  int depth = 0;
  for (int32_t at = folder; at > 0 && depth < 128; at = folders_[at].parent) trail[depth++] = at;
  path.Clear();
  while (depth > 0) {
    if (!path.Empty()) path.Append('\\');
    path.Append(folders_[trail[--depth]].name);
  }
}

}  // namespace veskor

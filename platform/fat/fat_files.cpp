#include "fat_files.hpp"

#include "fat_bytes.hpp"
#include "platform/result_codes.hpp"

namespace veskor {

using namespace dos_code;

namespace {

// What the save's check reads, the driver's bytes and then the FAT, a piece at a time:
// outside the stack, which is small on the page, and all zeros, so that it takes no room
// in the page's module.
constinit uint8_t checkPiece[32 * 1024];

// The entry still names the file that was loaded: same place, name, start, size, time.
bool SameEntry(const FatEntry& a, const FatEntry& b) {
  if (a.name.Length() != b.name.Length()) return false;
  for (uint16_t i = 0; i < a.name.Length(); ++i) {
    if (a.name.At(i) != b.name.At(i)) return false;
  }
  return a.where == b.where && a.attributes == b.attributes && a.firstCluster == b.firstCluster &&
         a.size == b.size && a.modified == b.modified;
}

}  // namespace

uint16_t FatFiles::Found(FaultKind kind, const FatEntry& entry, uint32_t cluster, uint16_t code) {
  fault_ = FatFault{};
  fault_.kind = kind;
  fault_.name = entry.name;
  fault_.cluster = cluster;
  fault_.code = code;
  return code;
}

uint16_t FatFiles::WalkChain(const FatEntry& entry, uint32_t count, uint32_t* chain, int& length) {
  length = 0;
  const uint32_t clusterBytes = volume_.Geometry().clusterBytes;
  const uint32_t needed = (count + clusterBytes - 1) / clusterBytes;
  if (needed > static_cast<uint32_t>(MaxChain)) return AccessDenied;
  uint32_t cluster = entry.firstCluster;
  while (static_cast<uint32_t>(length) < needed) {
    if (cluster == 0 && length > 0) {
      return Found(FaultKind::FreeCluster, entry, chain[length - 1], DamagedVolume);
    }
    if (!volume_.ValidCluster(cluster)) {
      Found(FaultKind::OutOfRange, entry, cluster, DamagedVolume);
      fault_.at = static_cast<uint32_t>(length);
      return DamagedVolume;
    }
    // A chain that comes back to a cluster it met loops; it is short enough (MaxChain)
    // to look through.
    for (int k = 0; k < length; ++k) {
      if (chain[k] == cluster) return Found(FaultKind::Loop, entry, cluster, DamagedVolume);
    }
    chain[length++] = cluster;
    if (static_cast<uint32_t>(length) == needed) break;
    uint32_t next = 0;
    if (const uint16_t code = volume_.NextCluster(cluster, next); code != 0) {
      return Found(ReadFault(code), entry, cluster, code);
    }
    if (volume_.EndOfChain(next)) {
      return Found(FaultKind::ShortChain, entry, cluster, DamagedVolume);
    }
    cluster = next;
  }
  return 0;
}

namespace {

// The save's cross-link scan goes through the FAT a block of entries at a time: first a
// quick test of whether any entry of the block may lead into the driver's chain, with no
// early exit inside, which the compiler turns into vector instructions; only a block that
// may is then looked at entry by entry.
constexpr uint32_t ScanBlock = 256;
constexpr int MaxRanges = 4;

// Ranges of clusters that hold all of the driver's and as few others as can be: each run
// of neighbouring clusters is one, and where there are more runs than MaxRanges, the
// narrowest gaps between them are closed.
struct ClusterRanges {
  int count = 0;
  uint32_t lowest[MaxRanges] = {};
  uint32_t span[MaxRanges] = {};  // the highest minus the lowest
};

ClusterRanges Cover(const uint32_t* sorted, int length) {
  // The widest gaps, each as the index of the cluster after it, widest first.
  const auto gap = [&](int k) { return sorted[k] - sorted[k - 1]; };
  int gaps[MaxRanges - 1];
  int kept = 0;
  for (int k = 1; k < length; ++k) {
    if (gap(k) <= 1) continue;
    int at = kept;
    if (kept == MaxRanges - 1) {
      if (gap(k) <= gap(gaps[kept - 1])) continue;
      --at;
    } else {
      ++kept;
    }
    for (; at > 0 && gap(gaps[at - 1]) < gap(k); --at) gaps[at] = gaps[at - 1];
    gaps[at] = k;
  }
  // In the chain's order, each closing a range.
  for (int k = 1; k < kept; ++k) {
    for (int at = k; at > 0 && gaps[at - 1] > gaps[at]; --at) {
      const int swap = gaps[at];
      gaps[at] = gaps[at - 1];
      gaps[at - 1] = swap;
    }
  }
  ClusterRanges ranges;
  int start = 0;
  for (int n = 0; n <= kept; ++n) {
    const int end = n < kept ? gaps[n] : length;
    ranges.lowest[n] = sorted[start];
    ranges.span[n] = sorted[end - 1] - sorted[start];
    start = end;
  }
  ranges.count = kept + 1;
  return ranges;
}

// Whether none of the ScanBlock FAT12 or FAT16 values lies in any of the ranges. Each test
// is one subtraction and one signed comparison: v - lowest > span unsigned is the same
// with both sides moved by half the range of the type.
bool Outside16(const uint16_t* values, const ClusterRanges& ranges) {
  uint16_t outside = 0xffff;
  for (int n = 0; n < ranges.count; ++n) {
    const auto low = static_cast<uint16_t>(ranges.lowest[n] ^ 0x8000u);
    const auto span = static_cast<int16_t>(ranges.span[n] ^ 0x8000u);
#pragma GCC unroll 4
    for (uint32_t k = 0; k < ScanBlock; ++k) {
      outside &= static_cast<uint16_t>(
          0u - static_cast<uint16_t>(static_cast<int16_t>(values[k] - low) > span));
    }
  }
  return outside != 0;
}

// The same for the ScanBlock FAT32 entries at entries, their top four bits left out.
bool Outside32(const uint8_t* entries, const ClusterRanges& ranges) {
  uint32_t outside = ~0u;
  for (int n = 0; n < ranges.count; ++n) {
    const uint32_t low = ranges.lowest[n] ^ 0x80000000u;
    const auto span = static_cast<int32_t>(ranges.span[n] ^ 0x80000000u);
#pragma GCC unroll 4
    for (uint32_t k = 0; k < ScanBlock; ++k) {
      outside &=
          0u - static_cast<uint32_t>(
                   static_cast<int32_t>((fat::Le32(entries + k * 4) & 0x0fffffffu) - low) > span);
    }
  }
  return outside != 0;
}

// Whether cluster is one of the sorted clusters.
bool Holds(const uint32_t* sorted, int length, uint32_t cluster) {
  int low = 0;
  int high = length;
  while (low < high) {
    const int middle = (low + high) / 2;
    if (sorted[middle] < cluster) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low < length && sorted[low] == cluster;
}

// Every entry of the volume that starts in one of the driver's clusters, other than the
// driver's own, and the first read of a folder that failed.
class SharedFinder final : public FatWalk::Visitor {
 public:
  SharedFinder(const FatEntry& driver, const uint32_t* sorted, int length)
      : driver_(driver), sorted_(sorted), length_(length) {}

  void File(int32_t, const FatEntry& entry) override { Check(entry); }
  void Passed(int32_t, const FatEntry& entry, const FatFault&) override { Check(entry); }
  void Unreadable(int32_t, const FatFault& fault) override {
    // Damage elsewhere hides nothing the FAT's own check does not see, but a folder that
    // could not be read may hold an entry that does.
    if (!fault.Damage() && failed.kind == FaultKind::None) failed = fault;
  }

  FatEntry other;
  bool found = false;
  FatFault failed;

 private:
  void Check(const FatEntry& entry) {
    if (found || entry.where == driver_.where) return;
    if (Holds(sorted_, length_, entry.firstCluster)) {
      other = entry;
      found = true;
    }
  }

  const FatEntry& driver_;
  const uint32_t* sorted_;
  int length_;
};

}  // namespace

uint16_t FatFiles::CheckNotShared(const FatEntry& entry, const uint32_t* chain, int length) {
  uint32_t sorted[MaxChain];
  for (int k = 0; k < length; ++k) {
    int at = k;
    for (; at > 0 && sorted[at - 1] > chain[k]; --at) sorted[at] = sorted[at - 1];
    sorted[at] = chain[k];
  }
  const auto crossLinked = [&](uint32_t cluster, const Text<12>& other, bool folder = false) {
    Found(FaultKind::CrossLink, entry, cluster, DamagedVolume);
    fault_.otherName = other;
    fault_.otherFolder = folder;
    return DamagedVolume;
  };
  // A chain that runs into the driver's: a FAT entry outside its chain that leads into it.
  // A 2 GiB FAT32 volume has half a million entries: the FAT is read straight from the
  // image in pieces of 32 KiB (a whole FAT12 in one) and tested a block at a time.
  const FatVolume::Layout& layout = volume_.Geometry();
  const uint32_t last = layout.clusterCount + 1;
  const ClusterRanges ranges = Cover(sorted, length);
  const uint32_t lowest = sorted[0];
  const uint32_t span = sorted[length - 1] - lowest;
  uint32_t into = 0;  // the cluster of the chain that another entry leads into, 0 for none
  const auto look = [&](uint32_t cluster, uint32_t next) {
    if (next - lowest <= span && Holds(sorted, length, next) && !Holds(sorted, length, cluster)) {
      into = next;
    }
  };
  const bool fat12 = layout.type == FatType::Fat12;
  const uint32_t width = layout.type == FatType::Fat16 ? 2 : 4;
  uint16_t values[ScanBlock];  // a block of FAT12 or FAT16 entries, unpacked
  // FAT12 packs two entries in three bytes; a piece starts at an even cluster.
  const uint32_t perPiece = fat12 ? sizeof checkPiece / 3 * 2 : sizeof checkPiece / width;
  for (uint32_t c = 2; c <= last && into == 0;) {
    const uint32_t count = last - c + 1 < perPiece ? last - c + 1 : perPiece;
    const uint64_t from = fat12 ? c / 2 * 3 : static_cast<uint64_t>(c) * width;
    const uint32_t bytes = fat12 ? count * 3 / 2 + 1 : count * width;
    const uint32_t take = fat12 && from + bytes > layout.fatBytes
                              ? static_cast<uint32_t>(layout.fatBytes - from)
                              : bytes;
    if (const uint16_t code = volume_.ReadDirect(layout.fatStart + from, checkPiece, take);
        code != 0) {
      return Found(ReadFault(code), entry, c, code);
    }
    uint32_t i = 0;
    for (; i + ScanBlock <= count && into == 0; i += ScanBlock) {
      const uint32_t first = c + i;
      if (layout.type == FatType::Fat32) {
        const uint8_t* block = checkPiece + i * 4;
        if (Outside32(block, ranges)) continue;
        for (uint32_t k = 0; k < ScanBlock; ++k) {
          look(first + k, fat::Le32(block + k * 4) & 0x0fffffff);
        }
        continue;
      }
      if (fat12) {
        // first is even: its pair of entries starts a group of three bytes.
        const uint8_t* group = checkPiece + (first / 2 * 3 - from);
        // (The byte after a group is read with it, and left out: the piece holds it.)
        for (uint32_t k = 0; k < ScanBlock; k += 2, group += 3) {
          const uint32_t pair = fat::Le32(group);
          values[k] = static_cast<uint16_t>(pair & 0x0fff);
          values[k + 1] = static_cast<uint16_t>(pair >> 12 & 0x0fff);
        }
      } else {
        for (uint32_t k = 0; k < ScanBlock; ++k) values[k] = fat::Le16(checkPiece + (i + k) * 2);
      }
      if (Outside16(values, ranges)) continue;
      for (uint32_t k = 0; k < ScanBlock; ++k) look(first + k, values[k]);
    }
    // The entries after the last whole block, one by one.
    for (; i < count && into == 0; ++i) {
      const uint32_t cluster = c + i;
      uint32_t next = 0;
      if (fat12) {
        const uint8_t* at = checkPiece + (cluster + cluster / 2 - from);
        next = (cluster & 1) != 0 ? fat::Le16(at) >> 4 : fat::Le16(at) & 0x0fff;
      } else {
        next =
            width == 2 ? fat::Le16(checkPiece + i * 2) : fat::Le32(checkPiece + i * 4) & 0x0fffffff;
      }
      look(cluster, next);
    }
    c += count;
  }
  if (into != 0) return crossLinked(into, Text<12>());
  // An entry that starts in one of them, or a folder whose chain holds one.
  FatWalk& walk = SharedWalk();
  SharedFinder finder(entry, sorted, length);
  walk.Walk(volume_, finder);
  if (finder.found) return crossLinked(finder.other.firstCluster, finder.other.name);
  for (int k = 0; k < length; ++k) {
    if (const int32_t folder = walk.FolderOfCluster(chain[k]); folder >= 0) {
      return crossLinked(chain[k], walk.At(folder).name, true);
    }
  }
  if (finder.failed.Any()) {
    fault_ = finder.failed;
    return finder.failed.code;
  }
  return 0;
}

FileHandle FatFiles::Open(const FileName& name, bool forSave) {
  // A name cut to fit would be another file.
  if (name.WasCut() && !(nextGiven_ && !forSave)) {
    Leave(PathNotFound);
    return -1;
  }
  // The save looks at the image as it is now, not as the cache last saw it.
  if (forSave) volume_.DropCache();
  FatEntry entry;
  FatFault fault;
  uint16_t code = 0;
  if (nextGiven_ && !forSave) {
    entry = next_;
  } else {
    code = FindPath(volume_, name, entry, fault);
  }
  nextGiven_ = false;
  if (fault.Any()) fault_ = fault;
  // Only into the image that was loaded: one put in its place under the run is another disk.
  if (forSave && code == 0) {
    volume_.Disk().CheckName();
    code = volume_.Disk().TakeResult();
  }
  // The save's name must still lead to the entry that was loaded, as it was then; one that
  // went away or changed is never made anew or written. A folder on the way that was sound
  // at the load and is damaged now has changed too; a read that fails is a read error.
  if (forSave && (code == FileNotFound || code == PathNotFound || code == DamagedVolume ||
                  (code == 0 && (loadedImage_ == nullptr || !SameEntry(entry, loadedEntry_))))) {
    code = ChangedSinceLoad;
  }
  const bool readOnlyEntry = (entry.attributes & ReadOnlyAttribute) != 0 && !readOnly_;
  if (code == 0 && (entry.IsFolder() || readOnlyEntry)) code = AccessDenied;
  if (code == 0 && (forSave || !readOnly_) && !volume_.Disk().Writable()) code = WriteProtected;
  if (code == 0 && forSave && readOnly_) code = WriteProtected;
  if (code == 0 && forSave) {
    // And its chain and bytes are still the ones that were loaded: a chain that no longer
    // walks as it did at the load is one more change.
    {
      uint32_t chain[MaxChain];
      int length = 0;
      code = WalkChain(entry, loadedCount_, chain, length);
      // A chain that no longer walks is a change; a read of the FAT that fails is not.
      if (code == DamagedVolume) code = ChangedSinceLoad;
      for (int k = 0; code == 0 && k < length; ++k) {
        if (k >= loadedChainLength_ || chain[k] != loadedChain_[k]) code = ChangedSinceLoad;
      }
      const uint32_t clusterBytes = volume_.Geometry().clusterBytes;
      // Pieces of 16 KiB: four reads for a driver of 61,439 bytes, and no more pages of the
      // buffer touched than a small FAT's scan takes after them.
      uint8_t* const piece = checkPiece;
      constexpr uint32_t PieceBytes = 16 * 1024;
      for (uint32_t at = 0; code == 0 && at < loadedCount_;) {
        // A piece runs on through clusters that lie one after the other on the disk.
        int k = static_cast<int>(at / clusterBytes);
        uint32_t end = static_cast<uint32_t>(k + 1) * clusterBytes;
        while (end - at < PieceBytes && k + 1 < length && chain[k + 1] == chain[k] + 1) {
          ++k;
          end += clusterBytes;
        }
        uint32_t take = end - at;
        if (take > PieceBytes) take = PieceBytes;
        if (take > loadedCount_ - at) take = loadedCount_ - at;
        const uint64_t offset = volume_.ClusterOffset(chain[at / clusterBytes]) + at % clusterBytes;
        code = volume_.ReadDirect(offset, piece, take);
        if (code != 0) Found(ReadFault(code), entry, chain[at / clusterBytes], code);
        if (code == 0 && !loadedImage_->SameAsLoaded(piece, at, take)) code = ChangedSinceLoad;
        at += take;
      }
      if (code == 0) code = CheckNotShared(entry, chain, length);
    }
  }
  if (code != 0) {
    Leave(code);
    return -1;
  }
  const FileHandle handle = open_.Take(OpenFile{true, forSave, entry, 0});
  Leave(handle < 0 ? TooManyOpenFiles : 0);
  return handle;
}

FileHandle FatFiles::OpenReadWrite(const FileName& name) {
  return Open(name, false);
}

FileHandle FatFiles::OpenForSave(const FileName& name) {
  return Open(name, true);
}

uint16_t FatFiles::Read(FileHandle handle, ImageBytes& into, uint16_t count) {
  OpenFile* file = open_.Find(handle);
  if (file == nullptr) {
    Leave(InvalidHandle);
    return 0;
  }
  const FatEntry& entry = file->entry;
  if (count > ImageBytes::Capacity) count = ImageBytes::Capacity;
  const uint16_t wanted = entry.size < count ? static_cast<uint16_t>(entry.size) : count;
  int length = 0;
  uint16_t code = WalkChain(entry, wanted, loadedChain_, length);
  const uint32_t clusterBytes = volume_.Geometry().clusterBytes;
  // Neighbouring clusters are read in one request.
  for (int k = 0; code == 0 && k < length;) {
    int run = 1;
    while (k + run < length &&
           loadedChain_[k + run] == loadedChain_[k] + static_cast<uint32_t>(run))
      ++run;
    const uint32_t at = static_cast<uint32_t>(k) * clusterBytes;
    uint32_t take = static_cast<uint32_t>(run) * clusterBytes;
    if (take > wanted - at) take = wanted - at;
    code = volume_.ReadDirect(volume_.ClusterOffset(loadedChain_[k]), into.Data() + at, take);
    if (code != 0) Found(ReadFault(code), entry, loadedChain_[k], code);
    k += run;
  }
  if (code != 0) {
    loadedImage_ = nullptr;
    Leave(code);
    return 0;
  }
  into.MarkLoaded();
  loadedImage_ = &into;
  loadedEntry_ = entry;
  loadedChainLength_ = length;
  loadedCount_ = wanted;
  Leave(0);
  return wanted;
}

uint16_t FatFiles::Write(FileHandle handle, const ImageBytes& from, uint16_t count) {
  OpenFile* file = open_.Find(handle);
  if (file == nullptr) {
    Leave(InvalidHandle);
    return 0;
  }
  // The driver never changes size, so the save rewrites what was loaded and no more.
  if (!file->forSave || loadedImage_ == nullptr || count != loadedCount_ || &from != loadedImage_) {
    Leave(AccessDenied);
    return 0;
  }
  const uint32_t clusterBytes = volume_.Geometry().clusterBytes;
  const uint8_t* bytes = from.Data();
  // Only the bytes that differ from the loaded ones go to the image, each run of them
  // within its own cluster.
  bool wroteAny = false;
  for (uint32_t at = from.NextChange(0, count); at < count;) {
    const uint32_t clusterEnd = (at / clusterBytes + 1) * clusterBytes;
    const uint32_t end = from.ChangeEnd(at, clusterEnd < count ? clusterEnd : count);
    const uint64_t offset =
        volume_.ClusterOffset(loadedChain_[at / clusterBytes]) + at % clusterBytes;
    const uint16_t code = volume_.WriteDirect(offset, bytes + at, end - at);
    if (code != 0) {
      // The bytes before this run hold the image now; none went out if this run was the
      // first, and then the file is exactly as it was.
      const uint16_t done = wroteAny ? static_cast<uint16_t>(at) : 0;
      file->written = done;
      Leave(code);
      return done;
    }
    wroteAny = true;
    wrote_ = true;
    at = from.NextChange(end, count);
  }
  file->written = count;
  Leave(0);
  return count;
}

void FatFiles::Close(FileHandle handle) {
  OpenFile* file = open_.Find(handle);
  if (file == nullptr) {
    Leave(InvalidHandle);
    return;
  }
  if (file->forSave) volume_.Disk().Flush();
  uint16_t code = file->forSave ? volume_.Disk().TakeResult() : 0;
  code = LateCode(code, file->written > 0);
  file->open = false;
  Leave(code);
}

}  // namespace veskor

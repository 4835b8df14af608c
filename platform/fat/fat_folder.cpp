/*
 * Reads a folder of a FAT volume entry by entry and resolves a DOS path to one entry. For each
 * name of the path FindPath has FindIn run a new FatFolder from its first slot; Next takes slots
 * from NextSlot, gathers long-name parts until the short entry they belong to, and fills a
 * FatEntry. NextSlot alone moves along the cluster chain, and checks each step before taking it.
 * Next returns false both at a folder's end and at a fault, so a caller must look at Code and
 * Fault to tell them apart.
 */
#include "fat_folder.hpp"

#include "fat_bytes.hpp"
#include "fat_walk.hpp"
#include "platform/result_codes.hpp"

namespace veskor {

using namespace dos_code;
using fat::Le16;
using fat::Le32;
using namespace fat_layout;

namespace {

constexpr uint32_t MaxFolderBytes = MaxFolderEntries * EntryBytes;
constexpr int MaxDepth = MaxPathDepth;

// Rotates the sum right by one bit and adds the next byte, modulo 256: a name starting "AB" gives
// 41h, then A0h + 42h = E2h. It needs all eleven bytes as the slot holds them, padding included.
uint8_t ShortNameChecksum(const uint8_t* name11) {
  uint8_t sum = 0;
  for (uint32_t i = 0; i < EntryNameLength; ++i)
    sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + name11[i]);
  return sum;
}

void AppendUtf8(Text<255>& text, uint32_t c) {
  if (c < 0x80) {
    text.Append(static_cast<uint8_t>(c));
  } else if (c < 0x800) {
    text.Append(static_cast<uint8_t>(0xc0 | c >> 6));
    text.Append(static_cast<uint8_t>(0x80 | (c & 0x3f)));
  } else {
    text.Append(static_cast<uint8_t>(0xe0 | c >> 12));
    text.Append(static_cast<uint8_t>(0x80 | (c >> 6 & 0x3f)));
    text.Append(static_cast<uint8_t>(0x80 | (c & 0x3f)));
  }
}

// ASCII and Latin-1 letters without regard to case, as long names are compared.
uint32_t FoldCase(uint32_t c) {
  if (c >= 'a' && c <= 'z') return c - 32;
  // E9h becomes C9h; F7h is the division sign, not a letter, so it stays as it is.
  if (c >= 0xe0 && c <= 0xfe && c != 0xf7) return c - 32;
  return c;
}

// The next code point of UTF-8 text at i; a byte that starts no valid sequence stands for
// itself, so that any text compares.
uint32_t NextCodePoint(const uint8_t* s, uint16_t length, uint16_t& i) {
  const uint8_t b = s[i++];
  int more = b >= 0xf0 ? 3 : b >= 0xe0 ? 2 : b >= 0xc0 ? 1 : 0;
  // Here i has moved past one byte only, so after a broken or cut sequence the next call resumes
  // at the very next byte.
  if (b < 0x80 || more == 0 || i + more > length) return b;
  uint32_t c = b & (0x3f >> more);
  for (int k = 0; k < more; ++k) {
    if ((s[i + k] & 0xc0) != 0x80) return b;
    c = c << 6 | (s[i + k] & 0x3f);
  }
  i = static_cast<uint16_t>(i + more);
  return c;
}

// One name of a path, as bytes.
struct Component {
  const uint8_t* chars = nullptr;
  uint16_t length = 0;
  bool Is(const char* s) const {
    uint16_t i = 0;
    for (; s[i] != '\0'; ++i) {
      if (i >= length || chars[i] != static_cast<uint8_t>(s[i])) return false;
    }
    return i == length;
  }
};

bool MatchesLongName(const Component& c, const Text<255>& longName) {
  if (longName.Empty()) return false;
  uint8_t stored[255];
  for (uint16_t k = 0; k < longName.Length(); ++k) stored[k] = longName.At(k);
  uint16_t i = 0;
  uint16_t j = 0;
  while (i < c.length && j < longName.Length()) {
    if (FoldCase(NextCodePoint(c.chars, c.length, i)) !=
        FoldCase(NextCodePoint(stored, longName.Length(), j))) {
      return false;
    }
  }
  // Both sides must be used up, or "READ" would match "README".
  return i == c.length && j == longName.Length();
}

// The 8.3 name as DOS reads it from a command line: up to 8 characters, then an optional
// "." and up to 3, letters in upper case. A name that does not fit matches no 8.3 name.
bool MatchesShortName(const Component& c, const Text<12>& name) {
  Text<12> wanted;
  uint16_t base = 0;
  uint16_t extension = 0;
  bool dot = false;
  for (uint16_t i = 0; i < c.length; ++i) {
    uint8_t ch = c.chars[i];
    if (ch == '.') {
      if (dot || base == 0) return false;
      dot = true;
      continue;
    }
    if (ch >= 'a' && ch <= 'z') ch = static_cast<uint8_t>(ch - 32);
    if (dot) {
      if (++extension > 3) return false;
      // The dot goes in only with the first extension character, so "FOO." is looked for as "FOO",
      // which is how Next spells a name without an extension.
      if (extension == 1) wanted.Append('.');
    } else if (++base > 8) {
      return false;
    }
    wanted.Append(ch);
  }
  if (wanted.Length() != name.Length()) return false;
  for (uint16_t i = 0; i < name.Length(); ++i) {
    uint8_t ch = name.At(i);
    if (ch >= 'a' && ch <= 'z') ch = static_cast<uint8_t>(ch - 32);
    if (ch != wanted.At(i)) return false;
  }
  return true;
}

// Finds the entry named c in the folder starting at cluster; 0, 2 when there is none, or
// the folder's code with its fault.
uint16_t FindIn(FatVolume& volume, uint32_t cluster, const Component& c, FatEntry& entry,
                FatFault& fault) {
  // Each entry read overwrites the caller's entry, so it is the match only when the code is 0;
  // after FileNotFound it may hold the last one compared.
  FatFolder folder(volume, cluster);
  while (folder.Next(entry)) {
    if (MatchesShortName(c, entry.name) || MatchesLongName(c, entry.longName)) return 0;
  }
  fault = folder.Fault();
  return folder.Code() != 0 ? folder.Code() : FileNotFound;
}

}  // namespace

// Cluster 0 stands for the root: a fixed area on FAT12 and FAT16, an ordinary chain from
// rootCluster on FAT32. A bad first cluster ends the folder here, so the first Next already
// returns false.
FatFolder::FatFolder(FatVolume& volume, uint32_t firstCluster) : volume_(volume) {
  const FatVolume::Layout& layout = volume.Geometry();
  if (firstCluster == 0 && layout.type != FatType::Fat32) {
    fixedRoot_ = true;
  } else {
    cluster_ = firstCluster == 0 ? layout.rootCluster : firstCluster;
    marked_ = cluster_;
    if (!volume.ValidCluster(cluster_)) End(DamagedVolume, FaultKind::OutOfRange, cluster_);
  }
}

// For faults only: an orderly end sets ended_ alone and leaves the code as it was. The folder's
// name is not known here; FindPath adds it.
void FatFolder::End(uint16_t code, FaultKind kind, uint32_t cluster) {
  ended_ = true;
  code_ = code;
  fault_ = FatFault{};
  fault_.kind = kind;
  fault_.cluster = cluster;
  fault_.at = clustersWalked_;  // 0 where the folder's first cluster is at fault
  fault_.folder = true;
  fault_.code = code;
}

bool FatFolder::NextSlot(uint64_t& where) {
  if (ended_) return false;
  const FatVolume::Layout& layout = volume_.Geometry();
  if (!started_) {
    started_ = true;
  } else {
    offset_ += EntryBytes;
  }
  if (fixedRoot_) {
    if (offset_ >= layout.rootBytes) {
      ended_ = true;
      return false;
    }
    where = layout.rootStart + offset_;
    return true;
  }
  if (offset_ >= layout.clusterBytes) {
    uint32_t next = 0;
    if (const uint16_t code = volume_.NextCluster(cluster_, next); code != 0) {
      End(code, ReadFault(code), cluster_);
      return false;
    }
    if (volume_.EndOfChain(next)) {
      ended_ = true;
      return false;
    }
    // Counted before the checks below, so that a fault in the second cluster reports one cluster
    // before it.
    ++clustersWalked_;
    if (next == 0) {
      End(DamagedVolume, FaultKind::FreeCluster, cluster_);
      return false;
    }
    if (!volume_.ValidCluster(next)) {
      End(DamagedVolume, FaultKind::OutOfRange, next);
      return false;
    }
    // A loop is met again within twice its length (Brent); no chain is longer than the
    // volume has clusters, nor a folder than FAT allows.
    if (next == marked_ || clustersWalked_ >= layout.clusterCount) {
      End(DamagedVolume, FaultKind::Loop, next);
      return false;
    }
    // The mark jumps to the current cluster each time the span is used up, and the span doubles.
    // From a span of 1, the chain 5, 6, 7, 6 marks 5, then 6, and is caught on the return to 6.
    if (++markedSteps_ == markedSpan_) {
      marked_ = next;
      markedSteps_ = 0;
      markedSpan_ *= 2;
    }
    // The count leaves out the first cluster, hence the + 1. With 32 KiB clusters and 32-byte
    // entries, 64 clusters fit the limit and the 65th is refused.
    if (static_cast<uint64_t>(clustersWalked_ + 1) * layout.clusterBytes > MaxFolderBytes) {
      End(DamagedVolume, FaultKind::TooManyEntries, next);
      return false;
    }
    if (claims_ != nullptr) {
      if (const int32_t other = claims_->Claim(next, owner_); other >= 0) {
        // A cluster this folder claimed itself means a loop; one claimed by another owner is a
        // cross-link.
        End(DamagedVolume, other == owner_ ? FaultKind::Loop : FaultKind::CrossLink, next);
        return false;
      }
    }
    cluster_ = next;
    offset_ = 0;
  }
  where = volume_.ClusterOffset(cluster_) + offset_;
  return true;
}

// Parts lie on the disk last one first, 13 characters each. A name of 20 characters comes as part
// 2, flagged as the last, then part 1; longExpected_ counts 2, 1, 0 and the name is complete.
void FatFolder::TakeLongNamePart(const uint8_t* slot) {
  const uint8_t ordinal = slot[LongOrdinal] & 0x1f;
  if ((slot[LongOrdinal] & LongLastPart) != 0) {
    longExpected_ = ordinal;
    longChecksum_ = slot[LongChecksum];
    longComplete_ = false;
    // A name that fills its parts exactly has no terminator of its own; with 26 characters, the
    // zero left at index 26 ends it.
    for (uint16_t& c : longName_) c = 0;
  }
  // The limit of 20 keeps the highest index written at 19 * 13 + 12 = 259. After a mismatch
  // longExpected_ is 0, which no part can match until another flagged one starts afresh.
  if (ordinal == 0 || ordinal > 20 || ordinal != longExpected_ ||
      slot[LongChecksum] != longChecksum_) {
    longExpected_ = 0;
    return;
  }
  for (int k = 0; k < 13; ++k) {
    longName_[(ordinal - 1) * 13 + k] = Le16(slot + LongCharacters[k]);
  }
  --longExpected_;
  longComplete_ = longExpected_ == 0;
}

bool FatFolder::Next(FatEntry& entry) {
  uint64_t where = 0;
  uint8_t slot[EntryBytes];
  while (NextSlot(where)) {
    if (const uint16_t code = volume_.ReadCached(where, slot, EntryBytes); code != 0) {
      End(code, ReadFault(code), fixedRoot_ ? 0 : cluster_);
      return false;
    }
    if (slot[EntryName] == EndOfFolder) {  // no entry beyond this one is in use
      ended_ = true;
      return false;
    }
    if (slot[EntryName] == Deleted) {
      longExpected_ = 0;
      longComplete_ = false;
      continue;
    }
    // Must come before the label test below, since a long-name part carries the label bit too.
    if ((slot[EntryAttributes] & 0x3f) == LongNameAttributes) {
      TakeLongNamePart(slot);
      continue;
    }
    // Ties the gathered parts to this short entry; parts left by some other entry fail the
    // checksum and are dropped. The flags are then cleared so that the next entry cannot inherit
    // them.
    const bool hadLongName = longComplete_ && longChecksum_ == ShortNameChecksum(slot);
    longExpected_ = 0;
    longComplete_ = false;
    if ((slot[EntryAttributes] & LabelAttribute) != 0 || slot[EntryName] == '.') continue;

    // The names are built by appending, so what an earlier call left must go first.
    entry = FatEntry{};
    uint8_t name11[EntryNameLength];
    for (uint32_t i = 0; i < EntryNameLength; ++i) name11[i] = slot[EntryName + i];
    // Done on the copy, after the checksum was taken over the stored bytes.
    if (name11[0] == EscapedE5) name11[0] = Deleted;  // a name that starts with E5h
    int baseEnd = 8;
    while (baseEnd > 0 && name11[baseEnd - 1] == ' ') --baseEnd;
    int extensionEnd = 11;
    while (extensionEnd > 8 && name11[extensionEnd - 1] == ' ') --extensionEnd;
    for (int i = 0; i < baseEnd; ++i) entry.name.Append(name11[i]);
    if (extensionEnd > 8) entry.name.Append('.');
    for (int i = 8; i < extensionEnd; ++i) entry.name.Append(name11[i]);
    if (hadLongName) {
      for (int i = 0; i < 260 && longName_[i] != 0 && longName_[i] != 0xffff; ++i) {
        AppendUtf8(entry.longName, longName_[i]);
      }
    }
    entry.attributes = slot[EntryAttributes];
    entry.firstCluster = Le16(slot + EntryClusterLow);
    // Only FAT32 keeps the upper half of the cluster number in the entry.
    if (volume_.Geometry().type == FatType::Fat32) {
      entry.firstCluster |= static_cast<uint32_t>(Le16(slot + EntryClusterHigh)) << 16;
    }
    entry.modified = Le32(slot + EntryTime);
    entry.size = Le32(slot + EntrySize);
    // The slot's byte position in the image, by which the save recognises the entry again.
    entry.where = where;
    return true;
  }
  return false;
}

uint16_t FindPath(FatVolume& volume, const FileName& path, FatEntry& entry, FatFault& fault) {
  uint8_t chars[FileName::Capacity];
  uint16_t length = path.Length();
  for (uint16_t i = 0; i < length; ++i) chars[i] = path.At(i);
  uint16_t i = 0;
  // The image is the drive: a drive letter in front of the path names it.
  if (length >= 2 && chars[1] == ':' &&
      ((chars[0] >= 'A' && chars[0] <= 'Z') || (chars[0] >= 'a' && chars[0] <= 'z'))) {
    i = 2;
  }
  // Skips one separator at most, so "A:\X", "A:X" and "X" all start at the root, while a second
  // one makes an empty name and fails below.
  if (i < length && (chars[i] == '\\' || chars[i] == '/')) ++i;

  // The folders from the root down to the one being read, for "..", each with its name,
  // for a fault met in it.
  struct Step {
    uint32_t cluster = 0;
    Text<12> name;
  };
  Step trail[MaxDepth];
  int depth = 0;
  Step folder;
  auto failed = [&](uint16_t code) {
    fault.folder = true;
    fault.name = folder.name;
    fault.path = path;
    return code;
  };
  while (true) {
    Component c{chars + i, 0};
    while (i < length && chars[i] != '\\' && chars[i] != '/') {
      ++i;
      ++c.length;
    }
    const bool last = i >= length;
    if (!last) ++i;
    if (c.length == 0) return last ? FileNotFound : PathNotFound;
    if (c.Is(".") || c.Is("..")) {
      if (last) return FileNotFound;
      if (c.Is("..")) {
        if (depth == 0) return PathNotFound;
        // The parent comes from the trail, not from the folder's own ".." entry, which Next skips.
        folder = trail[--depth];
      }
      continue;
    }
    const uint16_t code = FindIn(volume, folder.cluster, c, entry, fault);
    if (code != 0 && code != FileNotFound) return failed(code);
    // The entry found may be a folder; the caller has to test for that.
    if (last) return code;
    if (code == FileNotFound || !entry.IsFolder()) return PathNotFound;
    // Keeps the write to trail below within its array.
    if (depth == MaxDepth) return PathNotFound;
    trail[depth++] = folder;
    folder = Step{entry.firstCluster, entry.name};
    // Only ".." may lead back to the root; a folder that claims cluster 0 is damaged.
    if (entry.firstCluster == 0) {
      // Without this stop, FatFolder would take cluster 0 for the root and search there. The
      // folder was set just above, so the fault carries the damaged folder's name.
      fault = FatFault{};
      fault.kind = FaultKind::OutOfRange;
      fault.code = DamagedVolume;
      return failed(DamagedVolume);
    }
  }
}

}  // namespace veskor

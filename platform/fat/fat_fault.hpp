// What the FAT layer found when a request failed inside a disk image: its kind and where it
// lies, never a sentence (the image wing, image/, words it for the user). Damage (the
// volume's own structures contradict themselves) and a failing disk are kept apart, as they
// are in the codes left pending: damage is DamagedVolume, a disk's failure its own code.
#pragma once

#include <stdint.h>

#include "platform/result_codes.hpp"
#include "platform/text.hpp"

namespace veskor {

enum class FaultKind : uint8_t {
  None,
  // Damage.
  Loop,            // a chain leads back to a cluster it passed
  OutOfRange,      // a chain or entry names a cluster outside the volume (or a bad one)
  FreeCluster,     // a chain runs into a cluster the FAT marks free
  ShortChain,      // a file's chain ends before its size does
  CrossLink,       // a cluster of the file belongs to another chain or entry as well
  TooManyEntries,  // a folder longer than FAT allows (65,536 entries)
  // The disk.
  ReadFailed,   // a read of the image failed with code
  ImageShrank,  // the image is shorter now than when it was opened
};

struct FatFault {
  FaultKind kind = FaultKind::None;
  // Whose chain or entry: a file's, or (folder set) a folder's on the way to the file
  // named in path; an empty name with folder set is the root folder.
  bool folder = false;
  Text<12> name;
  uint32_t cluster = 0;  // the cluster concerned
  uint32_t at = 0;       // how many clusters of the chain come before it
  // CrossLink: the other file or folder whose chain or entry uses the cluster, where the
  // layer knows it (otherName empty otherwise); otherFolder set says it is a folder, and
  // with an empty name the root folder.
  Text<12> otherName;
  bool otherFolder = false;
  // The disk's faults: its raw code.
  uint16_t code = 0;
  FileName path;  // the DOS path the request was for, where there was one

  bool Damage() const { return kind != FaultKind::None && kind < FaultKind::ReadFailed; }
  bool Any() const { return kind != FaultKind::None; }
};

// The kind of a failed read of the image: "sector not found" is what a disk says where the
// image ends before the read does.
inline FaultKind ReadFault(uint16_t code) {
  return code == dos_code::SectorNotFound ? FaultKind::ImageShrank : FaultKind::ReadFailed;
}

}  // namespace veskor

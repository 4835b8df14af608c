// Every sentence about a disk image: what the image holds instead of a usable FAT volume,
// and what was wrong with it where a request met damage. The FAT layer says what it found;
// these say it to the user, the same way on the host and in the page.
#pragma once

#include "fat_fault.hpp"
#include "fat_volume.hpp"
#include "image/image_search.hpp"
#include "platform/text.hpp"

namespace veskor {

// The one line that tells the user what the image holds instead of a usable FAT volume,
// beginning with the image's name, without a line end. Containers get the qemu-img
// commands that make a raw image of them and, once it is reconfigured, the container anew.
using DiskMessage = Text<600>;
// diskError is the host's own text for a read that failed, where it has one.
void DescribeDiskSearch(const DiskSearch& search, const char* imageName, DiskMessage& line,
                        const char* diskError = nullptr);

// Appends word to line as a shell takes it back, for a command the user may paste: as it
// stands when it holds only characters a shell leaves alone, otherwise in single quotes. A
// word that starts with "-" gets "./" in front, or the command would take it for an option;
// so does one with a colon before any slash, which QEMU's tools take for a protocol (nbd:).
template <uint16_t N, uint16_t M>
void AppendShellWord(Text<N>& line, const Text<M>& word) {
  bool protocol = false;
  for (uint16_t i = 0; i < word.Length() && word.At(i) != '/' && !protocol; ++i) {
    protocol = word.At(i) == ':';
  }
  if (!word.Empty() && (word.At(0) == '-' || protocol)) line.Append("./");
  bool plain = !word.Empty();
  for (uint16_t i = 0; i < word.Length(); ++i) {
    const uint8_t c = word.At(i);
    const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '.' || c == '_' || c == '-' || c == '/' || c == '+' || c == ',' ||
                      c == ':' || c == '@' || c == '%' || c == '=';
    if (!safe) plain = false;
  }
  if (plain) {
    line.Append(word);
    return;
  }
  line.Append('\'');
  for (uint16_t i = 0; i < word.Length(); ++i) {
    if (word.At(i) == '\'') {
      line.Append("'\\''");
    } else {
      line.Append(word.At(i));
    }
  }
  line.Append('\'');
}

// QEMU's name for the format of a container the search met (qemu-img's -O, qemu-nbd's
// --format: "qcow2", "vdi", "vmdk", "vhdx", "vpc"); null for anything else.
const char* QemuFormatName(const DiskSearch& search);

// Which partition a run that changed the image changed, where the image holds more than
// one FAT volume and the run took the first (empty otherwise): "the driver changed is in
// partition 1, the first of 2 FAT partitions". hint is added where the user can pick
// another (the host's "--partition").
void DescribeChosenPartition(const DiskSearch& search, const char* hint, DiskMessage& line);

// What a request met inside the image, as one line without the image's name and without a
// line end: the damage and where it lies, or the read that failed (with diskError, the
// host's own text for it, where there is one; otherwise its DOS code). Empty for no fault.
using FaultMessage = Text<400>;
void DescribeFault(const FatFault& fault, const char* diskError, FaultMessage& line);

// What the search could not read through: "NET\IPX.COM cannot be read: " and the fault
// ("the root folder" for an empty path; nothing after "read" for no fault).
void DescribeUnreadable(const FileName& path, const FatFault& fault, const char* diskError,
                        FaultMessage& line);

// A driver the search found where the run cannot reach it, and why: "NET\...\IPX.COM is
// a driver that VESKOR cannot be given: ...".
void DescribeOutOfReach(const FileName& path, Reach why, FaultMessage& line);
// A search that stopped early: why, and what it did not list.
void DescribeStopped(int32_t folders, FaultMessage& line);

}  // namespace veskor

/*
 * Builds one-line messages from what the disk search, the FAT layer and the driver search report,
 * by appending pieces to a fixed-size Text that the caller owns. The Describe functions first
 * clear or assign that line, so its former content is lost, then choose a wording by finding,
 * fault kind or reason. The helpers in the unnamed namespaces append to what is there, so the
 * order of calls is the order of the words. Nothing is kept between calls.
 */
#include "image/image_messages.hpp"

namespace veskor {

namespace {

// Takes the digits from the lowest up and appends them backwards: 407 is stored as 7, 0, 4 and
// appended as 4, 0, 7.
template <uint16_t N>
void AppendDecimal(Text<N>& text, uint64_t n) {
  // The largest uint64_t has 20 digits, so the array cannot overflow; no terminator is stored.
  char digits[20];
  int count = 0;
  // The test comes after the first digit, so that 0 gives "0" and not an empty text.
  do {
    digits[count++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  while (count > 0) text.Append(static_cast<uint8_t>(digits[--count]));
}

// Why a read of the image failed: the host's own text for it where there is one, otherwise
// its DOS code.
template <uint16_t N>
void AppendWhyReadFailed(Text<N>& line, const char* diskError, uint16_t code) {
  line.Append(" failed: ");
  // A null and an empty text are treated alike; the null test must come first, as the second test
  // reads the text.
  if (diskError != nullptr && diskError[0] != '\0') {
    line.Append(diskError);
  } else {
    line.Append("DOS error ");
    AppendDecimal(line, code);
  }
}

// Gives two digits even for small values, so 7 becomes "07".
void AppendHex(DiskMessage& line, uint8_t n) {
  const char* hex = "0123456789abcdef";
  line.Append(static_cast<uint8_t>(hex[n >> 4]));
  line.Append(static_cast<uint8_t>(hex[n & 15]));
}

void AppendPartition(DiskMessage& line, const DiskSearch& search) {
  line.Append("partition ");
  AppendDecimal(line, search.partition);
}

// The qemu-img commands of the round trip through a raw copy: the copy is named as the
// image with its last extension replaced by ".img"; it is made, reconfigured, and turned
// back into the image's own format.
void AppendRoundTrip(DiskMessage& line, const char* imageName, const char* format) {
  // AppendShellWord takes a Text, not a C string, so the name is copied into one for quoting.
  const Text<300> image(imageName);
  int length = 0;
  // Index of the last dot within the last path component, or -1. A slash resets it, so in
  // "disks.d/image" the dot at 5 is forgotten and ".img" is added to the whole name.
  int dot = -1;
  for (; imageName[length] != '\0'; ++length) {
    if (imageName[length] == '.') dot = length;
    if (imageName[length] == '/') dot = -1;
  }
  // A dot that begins the file name is not an extension: ".disk" and "a/.disk" keep their whole
  // name as the stem, while "disk.qcow2" has the stem "disk" (length 4).
  const int stem = dot > 0 && imageName[dot - 1] != '/' ? dot : length;
  Text<300> raw;
  for (int i = 0; i < stem; ++i) raw.Append(static_cast<uint8_t>(imageName[i]));
  const char* extension = imageName + stem;
  // An image already named ".img" would otherwise get a copy of the same name, and the command
  // would have one file as source and target; "disk.img" therefore gives "disk.raw.img". The
  // length test comes first, so the extension is read only when four characters are there.
  const bool same = stem + 4 == length && extension[0] == '.' && extension[1] == 'i' &&
                    extension[2] == 'm' && extension[3] == 'g';
  raw.Append(same ? ".raw.img" : ".img");
  line.Append("qemu-img convert -O raw ");
  AppendShellWord(line, image);
  line.Append(" ");
  AppendShellWord(line, raw);
  // Without a format name the way back cannot be written, so the line ends after the first
  // command.
  if (format == nullptr) return;
  line.Append(", reconfigure the copy, and turn it back into the image with: qemu-img convert -O ");
  line.Append(format);
  line.Append(" ");
  AppendShellWord(line, raw);
  line.Append(" ");
  AppendShellWord(line, image);
}

}  // namespace

const char* QemuFormatName(const DiskSearch& search) {
  return search.finding == DiskFinding::Container && search.container != nullptr
             ? search.container->qemu
             : nullptr;
}

// Writes the image's name, then the phrase for the finding. imageName must not be null, since
// AppendRoundTrip walks it to its terminator. The switch has no default: a new DiskFinding needs a
// case here, or the line stops after the colon.
void DescribeDiskSearch(const DiskSearch& search, const char* imageName, DiskMessage& line,
                        const char* diskError) {
  line.Assign(imageName);
  line.Append(": ");
  switch (search.finding) {
    case DiskFinding::VolumeFound:
      line.Append("a FAT volume");
      break;
    case DiskFinding::Unreadable:
      // What was being read, and the system's own words for why it failed.
      line.Append("cannot be read: reading ");
      // With a name the offset goes in brackets, as in "NAME of partition 2 (byte 1024) failed:
      // DOS error 5"; without one the offset itself is what was read: "byte 1024 failed: DOS error
      // 5".
      if (search.name[0] != '\0') {
        line.Append(search.name);
        if (search.partition != 0) {
          line.Append(" of ");
          AppendPartition(line, search);
        }
        line.Append(" (byte ");
      } else {
        line.Append("byte ");
      }
      AppendDecimal(line, search.offset);
      // Must repeat the test that opened the bracket, or the brackets no longer pair.
      if (search.name[0] != '\0') line.Append(")");
      AppendWhyReadFailed(line, diskError, search.code);
      break;
    case DiskFinding::ExtendedPartition:
      AppendPartition(line, search);
      line.Append(
          " is an extended partition, which holds the logical partitions (5 and up); "
          "name one of those");
      break;
    case DiskFinding::TooShort:
      line.Append("too short for a disk image (less than one 512-byte sector)");
      break;
    case DiskFinding::Container:
      line.Append("a ");
      line.Append(search.name);
      line.Append(" image, not a raw disk image; make a raw copy with: ");
      AppendRoundTrip(line, imageName, QemuFormatName(search));
      break;
    case DiskFinding::OtherFileSystem:
      line.Append("holds a volume of ");
      line.Append(search.name);
      line.Append(", not a FAT volume or an MBR partition table");
      break;
    case DiskFinding::NoFileSystem:
      line.Append("holds neither a FAT volume nor an MBR partition table");
      break;
    case DiskFinding::NoFatPartition:
      line.Append("no partition of its partition table holds a FAT volume");
      break;
    case DiskFinding::NoPartitionTable:
      line.Append("a bare FAT volume without a partition table; leave out --partition");
      break;
    case DiskFinding::NoSuchPartition:
      line.Append("its partition table has no ");
      AppendPartition(line, search);
      break;
    case DiskFinding::PartitionNotFat:
      AppendPartition(line, search);
      line.Append(" (type ");
      AppendHex(line, search.partitionType);
      line.Append(") holds ");
      if (search.name[0] != '\0') {
        line.Append("a volume of ");
        line.Append(search.name);
        line.Append(", not a FAT volume");
      } else {
        line.Append("no FAT volume");
      }
      break;
    case DiskFinding::PartitionPastEnd:
      AppendPartition(line, search);
      line.Append(" reaches past the end of the image (truncated?)");
      break;
    case DiskFinding::VolumePastEnd:
      // Partition 0 stands for a volume outside any partition, so the limit it passes is the
      // image's end and not a partition's.
      if (search.partition != 0) {
        line.Append("the FAT volume of ");
        AppendPartition(line, search);
        line.Append(" reaches past the partition's end");
      } else {
        line.Append("the FAT volume reaches past the end of the image (truncated?)");
      }
      break;
    case DiskFinding::GptPartitionTable:
      line.Append("holds a GPT partition table; VESKOR reads MBR partition tables only");
      break;
    case DiskFinding::BadBootSector:
      line.Append("the FAT boot sector");
      if (search.partition != 0) {
        line.Append(" of ");
        AppendPartition(line, search);
      }
      line.Append(" is damaged: impossible ");
      // search.name completes the sentence, and its meaning depends on the finding: here the boot
      // sector value that is impossible, elsewhere the item being read, the container format or
      // the file system.
      line.Append(search.name);
      break;
  }
}

namespace {

// Whose chain or entry the fault is in: "IPX.COM", "the folder NET", "the root folder".
void AppendOwner(FaultMessage& line, const FatFault& fault) {
  // An empty name marks the root only together with the folder flag.
  if (fault.folder && fault.name.Empty()) {
    line.Append("the root folder");
    return;
  }
  if (fault.folder) line.Append("the folder ");
  line.Append(fault.name);
}

// Closes a bracket that before must have opened: " loops (cluster " with 57 gives " loops (cluster
// 57)".
void AppendCluster(FaultMessage& line, const char* before, uint32_t cluster) {
  line.Append(before);
  AppendDecimal(line, cluster);
  line.Append(")");
}

}  // namespace

// Leaves line empty when there is no fault, which DescribeUnreadable relies on to leave out its
// colon.
void DescribeFault(const FatFault& fault, const char* diskError, FaultMessage& line) {
  line.Clear();
  if (!fault.Any()) return;
  // Here the fault lies in a folder met while following the requested path, so that path leads the
  // sentence and the fault's own folder is named after it. Damage() separates broken structures
  // from failed reads.
  if (fault.folder && !fault.path.Empty()) {
    line.Append("a folder on the way to ");
    line.Append(fault.path);
    line.Append(fault.Damage() ? " is damaged: " : " cannot be read: ");
  }
  switch (fault.kind) {
    case FaultKind::None:
      break;
    case FaultKind::Loop:
      line.Append("the FAT chain of ");
      AppendOwner(line, fault);
      AppendCluster(line, " loops (cluster ", fault.cluster);
      break;
    case FaultKind::OutOfRange:
      line.Append("the FAT chain of ");
      AppendOwner(line, fault);
      // With fault.at 0 the chain's first cluster is already bad, so the start is blamed and not a
      // later link.
      AppendCluster(
          line,
          fault.at == 0 ? " starts outside the volume (cluster " : " leaves the volume (cluster ",
          fault.cluster);
      break;
    case FaultKind::FreeCluster:
      line.Append("the FAT chain of ");
      AppendOwner(line, fault);
      AppendCluster(line, " runs into a free cluster (after cluster ", fault.cluster);
      break;
    case FaultKind::ShortChain:
      line.Append("the FAT chain of ");
      AppendOwner(line, fault);
      AppendCluster(line, " is shorter than the file (cluster ", fault.cluster);
      break;
    case FaultKind::CrossLink:
      line.Append("cluster ");
      AppendDecimal(line, fault.cluster);
      line.Append(" of ");
      AppendOwner(line, fault);
      line.Append(" is also used by ");
      // The other owner's name is appended after this choice in every case. A named folder gives
      // "the folder " plus its name, a named file just its name; for the root and for an unknown
      // file the name is empty and adds nothing.
      if (fault.otherFolder) {
        line.Append(fault.otherName.Empty() ? "the root folder" : "the folder ");
      } else if (fault.otherName.Empty()) {
        line.Append("another file's FAT chain");
      }
      line.Append(fault.otherName);
      line.Append(" (cross-linked)");
      break;
    case FaultKind::TooManyEntries:
      AppendOwner(line, fault);
      line.Append(" is longer than FAT allows (more than 65,536 entries)");
      break;
    case FaultKind::ReadFailed:
      line.Append("reading ");
      AppendOwner(line, fault);
      AppendWhyReadFailed(line, diskError, fault.code);
      break;
    case FaultKind::ImageShrank:
      line.Append("the image shrank while VESKOR had it open (reading ");
      AppendOwner(line, fault);
      line.Append(" found its end; truncated?)");
      break;
  }
}

void DescribeUnreadable(const FileName& path, const FatFault& fault, const char* diskError,
                        FaultMessage& line) {
  // DescribeFault clears the line it is given, so the fault is written to a separate buffer and
  // joined on after the path.
  FaultMessage what;
  DescribeFault(fault, diskError, what);
  line.Clear();
  if (path.Empty()) {
    line.Append("the root folder");
  } else {
    line.Append(path);
  }
  line.Append(" cannot be read");
  if (!what.Empty()) {
    line.Append(": ");
    line.Append(what);
  }
}

void DescribeChosenPartition(const DiskSearch& search, const char* hint, DiskMessage& line) {
  line.Clear();
  // With fewer than two FAT partitions there was nothing to choose between, so the line stays
  // empty.
  if (!search.Found() || search.fatPartitions < 2) return;
  line.Append("the driver changed is in ");
  AppendPartition(line, search);
  line.Append(", the first of ");
  AppendDecimal(line, search.fatPartitions);
  line.Append(" FAT partitions");
  if (hint != nullptr) line.Append(hint);
}

void DescribeOutOfReach(const FileName& path, Reach why, FaultMessage& line) {
  line.Assign(path);
  // Any reason other than PathTooLong gets the depth wording, so a new Reach value needs its own
  // branch.
  line.Append(why == Reach::PathTooLong
                  ? " is a driver that VESKOR cannot be given: its path is longer than the 255 "
                    "characters a name may have"
                  : " is a driver that VESKOR cannot be given: it lies deeper than the 64 "
                    "folders a DOS path reaches");
}

void DescribeStopped(int32_t folders, FaultMessage& line) {
  line.Assign("the search stopped after ");
  // folders must not be negative: the cast to unsigned would turn -1 into a 20-digit number.
  // SearchImage passes the constant FatWalk::MaxFolders through the report.
  AppendDecimal(line, static_cast<uint64_t>(folders));
  line.Append(
      " folders, the most it keeps: the drivers in the folders it did not read are "
      "not listed");
}

}  // namespace veskor

#include "image/image_messages.hpp"

#include "fat_bytes.hpp"

namespace veskor {

using fat::AppendDecimal;

namespace {

void AppendHex(DiskMessage& line, uint8_t n) {
  const char* hex = "0123456789abcdef";
  line.Append(static_cast<uint8_t>(hex[n >> 4]));
  line.Append(static_cast<uint8_t>(hex[n & 15]));
}

void AppendPartition(DiskMessage& line, const DiskSearch& search) {
  line.Append("partition ");
  AppendDecimal(line, search.partition);
}

// A word of the qemu-img hint as a shell takes it: as it stands when it holds only
// characters a shell leaves alone, otherwise in single quotes.
void AppendShellWord(DiskMessage& line, const Text<300>& word) {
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

// The qemu-img command that makes a raw copy of the image: the copy is named as the image
// with its last extension replaced by ".img".
void AppendConvertCommand(DiskMessage& line, const char* imageName) {
  const Text<300> image(imageName);
  int length = 0;
  int dot = -1;
  for (; imageName[length] != '\0'; ++length) {
    if (imageName[length] == '.') dot = length;
    if (imageName[length] == '/') dot = -1;
  }
  const int stem = dot > 0 && imageName[dot - 1] != '/' ? dot : length;
  Text<300> raw;
  for (int i = 0; i < stem; ++i) raw.Append(static_cast<uint8_t>(imageName[i]));
  const char* extension = imageName + stem;
  const bool same = stem + 4 == length && extension[0] == '.' && extension[1] == 'i' &&
                    extension[2] == 'm' && extension[3] == 'g';
  raw.Append(same ? ".raw.img" : ".img");
  line.Append("qemu-img convert -O raw ");
  AppendShellWord(line, image);
  line.Append(" ");
  AppendShellWord(line, raw);
}

}  // namespace

void DescribeDiskSearch(const DiskSearch& search, const char* imageName, DiskMessage& line) {
  line.Assign(imageName);
  line.Append(": ");
  switch (search.finding) {
    case DiskFinding::VolumeFound:
      line.Append("a FAT volume");
      break;
    case DiskFinding::Unreadable:
      line.Append("cannot be read (DOS error ");
      AppendDecimal(line, search.code);
      line.Append(")");
      break;
    case DiskFinding::TooShort:
      line.Append("too short for a disk image (less than one 512-byte sector)");
      break;
    case DiskFinding::Container:
      line.Append("a ");
      line.Append(search.name);
      line.Append(" image, not a raw disk image; make a raw copy with: ");
      AppendConvertCommand(line, imageName);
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
      line.Append(search.name);
      break;
  }
}

}  // namespace veskor

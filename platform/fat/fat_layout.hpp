// Where a FAT volume and an MBR partition table keep what the layer reads: the boot
// sector's fields, a folder entry's, a partition entry's, as byte offsets. The reader
// (fat_volume.cpp, fat_folder.cpp) and the test images' builder
// (tools/fat_image_builder.hpp) both take them from here, so they cannot drift apart.
#pragma once

#include <stdint.h>

namespace veskor::fat_layout {

// The boot sector (its BIOS parameter block, then the FAT12/16 or the FAT32 extension).
inline constexpr uint32_t Jump = 0;  // EBh xx 90h, or E9h xx xx
inline constexpr uint32_t OemName = 3;
inline constexpr uint32_t BytesPerSector = 11;  // 16 bits
inline constexpr uint32_t SectorsPerCluster = 13;
inline constexpr uint32_t ReservedSectors = 14;  // 16 bits
inline constexpr uint32_t FatCount = 16;
inline constexpr uint32_t RootEntries = 17;     // 16 bits; 0 on FAT32
inline constexpr uint32_t TotalSectors16 = 19;  // 16 bits; 0: see TotalSectors32
inline constexpr uint32_t Media = 21;
inline constexpr uint32_t SectorsPerFat16 = 22;  // 16 bits; 0 on FAT32
inline constexpr uint32_t SectorsPerTrack = 24;  // 16 bits
inline constexpr uint32_t Heads = 26;            // 16 bits
inline constexpr uint32_t TotalSectors32 = 32;
// FAT12/16's extension.
inline constexpr uint32_t BootSignature16 = 38;  // 29h
inline constexpr uint32_t TypeLabel16 = 54;      // "FAT12   ", "FAT16   "
// FAT32's extension.
inline constexpr uint32_t SectorsPerFat32 = 36;
inline constexpr uint32_t ExtendedFlags = 40;  // 16 bits: mirroring off, the active FAT
inline constexpr uint16_t MirroringOff = 0x80;
inline constexpr uint16_t ActiveFatMask = 0x0f;
inline constexpr uint32_t FsVersion = 42;        // 16 bits
inline constexpr uint32_t RootCluster = 44;      // 32 bits
inline constexpr uint32_t FsInfoSector = 48;     // 16 bits
inline constexpr uint32_t BackupBoot = 50;       // 16 bits
inline constexpr uint32_t BootSignature32 = 66;  // 29h
inline constexpr uint32_t TypeLabel32 = 82;      // "FAT32   "
// The last two bytes of a boot sector and of a partition table's sector: 55h AAh.
inline constexpr uint32_t SectorSignature = 510;

// A 32-byte folder entry.
inline constexpr uint32_t EntryBytes = 32;
inline constexpr uint32_t EntryName = 0;  // 8 + 3 characters, padded with blanks
inline constexpr uint32_t EntryNameLength = 11;
inline constexpr uint32_t EntryAttributes = 11;
inline constexpr uint32_t EntryClusterHigh = 20;  // 16 bits, FAT32 only
inline constexpr uint32_t EntryTime = 22;         // 16 bits, then the date's 16
inline constexpr uint32_t EntryDate = 24;
inline constexpr uint32_t EntryClusterLow = 26;  // 16 bits
inline constexpr uint32_t EntrySize = 28;        // 32 bits
// The first name byte: 0 ends the folder, E5h marks a deleted entry, 05h stands for a
// name that starts with E5h.
inline constexpr uint8_t EndOfFolder = 0x00;
inline constexpr uint8_t Deleted = 0xe5;
inline constexpr uint8_t EscapedE5 = 0x05;
// A VFAT long-name slot: its ordinal (40h on the last part), its checksum of the short
// name, and where its 13 UTF-16 characters lie.
inline constexpr uint32_t LongOrdinal = 0;
inline constexpr uint8_t LongLastPart = 0x40;
inline constexpr uint32_t LongChecksum = 13;
inline constexpr uint8_t LongCharacters[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};

// The attribute bits of a folder entry.
inline constexpr uint8_t ReadOnlyAttribute = 0x01;
inline constexpr uint8_t HiddenAttribute = 0x02;
inline constexpr uint8_t SystemAttribute = 0x04;
inline constexpr uint8_t LabelAttribute = 0x08;
inline constexpr uint8_t FolderAttribute = 0x10;
inline constexpr uint8_t ArchiveAttribute = 0x20;
inline constexpr uint8_t LongNameAttributes = 0x0f;  // all four low bits: a long-name slot

// The MBR partition table (and each extended boot record's): four 16-byte entries.
inline constexpr uint32_t PartitionTable = 446;
inline constexpr uint32_t PartitionEntryBytes = 16;
inline constexpr uint32_t PartitionStatus = 0;  // 80h: the boot partition; else 0
inline constexpr uint32_t PartitionType = 4;
inline constexpr uint32_t PartitionStart = 8;     // 32 bits: its first sector
inline constexpr uint32_t PartitionSectors = 12;  // 32 bits: its length in sectors

}  // namespace veskor::fat_layout

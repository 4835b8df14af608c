// The raw result codes that a file request leaves pending, as DOS numbers them: 0 success,
// 1-99 the DOS error codes of INT 21h, 100-107 a file layer's own, 150 + n critical error n
// (failed at once by the critical-error handler). Every file layer speaks these.
#pragma once

#include <stdint.h>

namespace veskor::dos_code {

inline constexpr uint16_t Success = 0;
inline constexpr uint16_t InvalidFunction = 1;
inline constexpr uint16_t FileNotFound = 2;
inline constexpr uint16_t PathNotFound = 3;
inline constexpr uint16_t TooManyOpenFiles = 4;
inline constexpr uint16_t AccessDenied = 5;
inline constexpr uint16_t InvalidHandle = 6;
inline constexpr uint16_t InvalidAccessCode = 12;
inline constexpr uint16_t InvalidDrive = 15;
inline constexpr uint16_t RemoveCurrentDirectory = 16;
inline constexpr uint16_t NotSameDevice = 17;

// A file layer's own codes for failures DOS itself does not report.
inline constexpr uint16_t ShortRead = 100;   // fewer records read, the count not asked for
inline constexpr uint16_t ShortWrite = 101;  // fewer records written, the count not asked for
inline constexpr uint16_t NotNamed = 102;
inline constexpr uint16_t NotOpen = 103;
inline constexpr uint16_t NotOpenForReading = 104;
inline constexpr uint16_t NotOpenForWriting = 105;
inline constexpr uint16_t InvalidNumber = 106;
// The save's open found another file under the name, or the loaded one changed or gone.
inline constexpr uint16_t ChangedSinceLoad = 107;
// A disk image's volume is damaged (its chains or folders contradict themselves): the FAT
// layer's own code, apart from any code of a failing disk.
inline constexpr uint16_t DamagedVolume = 108;

// Critical errors: 150 + the INT 24h error number.
inline constexpr uint16_t CriticalBase = 150;
inline constexpr uint16_t WriteProtected = CriticalBase + 0;
inline constexpr uint16_t DriveNotReady = CriticalBase + 2;
inline constexpr uint16_t SectorNotFound = CriticalBase + 8;  // also: past a disk's end
inline constexpr uint16_t GeneralFailure = CriticalBase + 12;

// The code of a request that failed after sent says whether bytes went out: a host disk
// or file system that turns read-only only once it took bytes (ext4 after an error) may
// keep them all the same, so that is no write-protected disk, which takes none.
inline constexpr uint16_t LateCode(uint16_t code, bool sent) {
  return sent && code == WriteProtected ? GeneralFailure : code;
}

// A host error with no DOS counterpart.
inline constexpr uint16_t UnknownHostError = 255;

}  // namespace veskor::dos_code

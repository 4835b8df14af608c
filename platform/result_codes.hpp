// The raw result codes that a file request leaves pending, as DOS numbers them: 0 success,
// 1-99 the DOS error codes of INT 21h, 100-106 a file layer's own, 150 + n critical error n
// (failed at once by the critical-error handler). Every file layer speaks these.
#pragma once

#include <stdint.h>

namespace veskor::dos_code {

inline constexpr uint16_t kSuccess = 0;
inline constexpr uint16_t kInvalidFunction = 1;
inline constexpr uint16_t kFileNotFound = 2;
inline constexpr uint16_t kPathNotFound = 3;
inline constexpr uint16_t kTooManyOpenFiles = 4;
inline constexpr uint16_t kAccessDenied = 5;
inline constexpr uint16_t kInvalidHandle = 6;
inline constexpr uint16_t kInvalidAccessCode = 12;
inline constexpr uint16_t kInvalidDrive = 15;
inline constexpr uint16_t kRemoveCurrentDirectory = 16;
inline constexpr uint16_t kNotSameDevice = 17;

// A file layer's own codes for failures DOS itself does not report.
inline constexpr uint16_t kShortRead = 100;   // fewer records read, the count not asked for
inline constexpr uint16_t kShortWrite = 101;  // fewer records written, the count not asked for
inline constexpr uint16_t kNotNamed = 102;
inline constexpr uint16_t kNotOpen = 103;
inline constexpr uint16_t kNotOpenForReading = 104;
inline constexpr uint16_t kNotOpenForWriting = 105;
inline constexpr uint16_t kInvalidNumber = 106;

// Critical errors: 150 + the INT 24h error number.
inline constexpr uint16_t kCriticalBase = 150;
inline constexpr uint16_t kWriteProtected = kCriticalBase + 0;
inline constexpr uint16_t kDriveNotReady = kCriticalBase + 2;
inline constexpr uint16_t kGeneralFailure = kCriticalBase + 12;

// A host error with no DOS counterpart.
inline constexpr uint16_t kUnknownHostError = 255;

}  // namespace veskor::dos_code

// The program's own classes of a file request's result, by which its messages are chosen.
#pragma once

#include <stdint.h>

#include "platform/services.hpp"

namespace veskor {

enum class IoStatus : int16_t {
  kSuccess = 0,
  kPathNotFound = 1,  // a missing file and a missing folder alike
  kNotOpenForReading = 2,
  kNotOpenForWriting = 3,
  kFileNotOpen = 4,
  kInvalidNumber = 16,
  kReadError = 153,
  kDiskFull = 240,
  kFileLocked = 241,
  kNoHandleLeft = 243,
  kDriveNotReady = 255,  // critical errors, sharing violations, anything unknown
};

// The class of one raw result code.
IoStatus ClassifyCode(uint16_t rawCode);
// Takes the pending raw code of the last file request (resetting it) and classifies it.
IoStatus ClassifyIoResult(FileServices& files);

}  // namespace veskor

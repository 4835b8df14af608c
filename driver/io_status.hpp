// The program's own classes of a file request's result, by which its messages are chosen.
#pragma once

#include <stdint.h>

#include "platform/services.hpp"

namespace veskor {

enum class IoStatus : int16_t {
  Success = 0,
  PathNotFound = 1,  // a missing file and a missing folder alike
  NotOpenForReading = 2,
  NotOpenForWriting = 3,
  FileNotOpen = 4,
  InvalidNumber = 16,
  ReadError = 153,
  DiskFull = 240,
  FileLocked = 241,
  NoHandleLeft = 243,
  DriveNotReady = 255,  // critical errors, sharing violations, anything unknown
};

// The class of one raw result code.
IoStatus ClassifyCode(uint16_t rawCode);
// Takes the pending raw code of the last file request (resetting it) and classifies it.
IoStatus ClassifyIoResult(FileServices& files);

}  // namespace veskor

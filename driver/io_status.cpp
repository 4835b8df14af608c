#include "driver/io_status.hpp"

#include "platform/result_codes.hpp"

namespace veskor {

IoStatus ClassifyCode(uint16_t rawCode) {
  using namespace dos_code;
  switch (rawCode) {
    case kSuccess:
      return IoStatus::kSuccess;
    case kFileNotFound:
    case kPathNotFound:
    case kInvalidAccessCode:
    case kInvalidDrive:
    case kRemoveCurrentDirectory:
    case kNotSameDevice:
      return IoStatus::kPathNotFound;
    case kTooManyOpenFiles:
      return IoStatus::kNoHandleLeft;
    case kAccessDenied:
      return IoStatus::kFileLocked;
    case kShortRead:
      return IoStatus::kReadError;
    case kShortWrite:
      return IoStatus::kDiskFull;
    case kNotNamed:
    case kNotOpen:
      return IoStatus::kFileNotOpen;
    case kNotOpenForReading:
      return IoStatus::kNotOpenForReading;
    case kNotOpenForWriting:
      return IoStatus::kNotOpenForWriting;
    case kInvalidNumber:
      return IoStatus::kInvalidNumber;
    default:
      return IoStatus::kDriveNotReady;
  }
}

IoStatus ClassifyIoResult(FileServices& files) {
  return ClassifyCode(files.TakeResult());
}

}  // namespace veskor

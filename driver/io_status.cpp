/*
 * Turns the raw result code of a file request into one of the program's coarser classes, through a
 * fixed table that keeps no state.
 */
#include "driver/io_status.hpp"

#include "platform/result_codes.hpp"

namespace veskor {

IoStatus ClassifyCode(uint16_t rawCode) {
  using namespace dos_code;
  switch (rawCode) {
    case Success:
      return IoStatus::Success;
    case FileNotFound:
    case PathNotFound:
    case InvalidAccessCode:
    case InvalidDrive:
    case RemoveCurrentDirectory:
    case NotSameDevice:
      return IoStatus::PathNotFound;
    case TooManyOpenFiles:
      return IoStatus::NoHandleLeft;
    case AccessDenied:
      return IoStatus::FileLocked;
    case ShortRead:
      return IoStatus::ReadError;
    case ShortWrite:
      return IoStatus::DiskFull;
    case NotNamed:
    case NotOpen:
      return IoStatus::FileNotOpen;
    case NotOpenForReading:
      return IoStatus::NotOpenForReading;
    case NotOpenForWriting:
      return IoStatus::NotOpenForWriting;
    case InvalidNumber:
      return IoStatus::InvalidNumber;
    // WriteProtected and ChangedSinceLoad have no case above and end up here, so a caller that
    // treats them apart must compare the raw code before classifying it.
    default:
      return IoStatus::DriveNotReady;
  }
}

IoStatus ClassifyIoResult(FileServices& files) {
  return ClassifyCode(files.TakeResult());
}

}  // namespace veskor

#include "driver/driver_file.hpp"

#include "platform/result_codes.hpp"

namespace veskor {

namespace {

// The result of a request that has just been made: failed at step when its class is one.
// A write-protected disk took none of a save's bytes, although DOS may have buffered
// them and met the protection only at the commit or the close.
bool Failed(FileServices& files, FileStep step, IoResult& result) {
  const uint16_t code = files.TakeResult();
  if (code == dos_code::WriteProtected) result.wrote = false;
  result.status = ClassifyCode(code);
  if (result.status == IoStatus::Success) return false;
  result.failedAt = step;
  return true;
}

}  // namespace

IoResult ProbeFile(FileServices& files, const FileName& name) {
  IoResult result;
  // A name cut to fit would be another file: it counts as one the system cannot find.
  if (name.WasCut()) {
    result.failedAt = FileStep::Open;
    result.status = IoStatus::PathNotFound;
    return result;
  }
  const FileHandle handle = files.OpenReadWrite(name);
  if (Failed(files, FileStep::Open, result)) return result;
  files.Close(handle);
  Failed(files, FileStep::Close, result);
  return result;
}

IoResult LoadImage(FileServices& files, const FileName& name, DriverImage& image) {
  IoResult result;
  const FileHandle handle = files.OpenReadWrite(name);
  if (Failed(files, FileStep::Open, result)) return result;

  image.size = files.Read(handle, image.bytes, MaxDriverSize);
  if (Failed(files, FileStep::Read, result)) {
    image.size = 0;
    return result;
  }

  files.Close(handle);
  Failed(files, FileStep::Close, result);
  return result;
}

IoResult SaveImage(FileServices& files, const FileName& name, const DriverImage& image) {
  IoResult result;
  const FileHandle handle = files.OpenForSave(name);
  // Another file, or a changed one, is no failure of a request but a refusal: kept apart
  // from the classes, which would call it a drive that is not ready.
  const uint16_t opened = files.TakeResult();
  if (opened == dos_code::ChangedSinceLoad) {
    result.failedAt = FileStep::Changed;
    return result;
  }
  result.status = ClassifyCode(opened);
  if (result.status != IoStatus::Success) {
    result.failedAt = FileStep::Open;
    return result;
  }

  const uint16_t written = files.Write(handle, image.bytes, image.size);
  result.wrote = written > 0;
  if (Failed(files, FileStep::Write, result)) return result;
  if (written != image.size) {
    result.failedAt = FileStep::Write;  // short, with no error class of its own
    return result;
  }

  files.Close(handle);
  Failed(files, FileStep::Close, result);
  return result;
}

}  // namespace veskor

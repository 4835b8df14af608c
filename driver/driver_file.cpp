#include "driver/driver_file.hpp"

namespace veskor {

namespace {

// The result of a request that has just been made: failed at step when its class is one.
bool Failed(FileServices& files, FileStep step, IoResult& result) {
  result.status = ClassifyIoResult(files);
  if (result.status == IoStatus::kSuccess) return false;
  result.failedAt = step;
  return true;
}

}  // namespace

IoResult ProbeFile(FileServices& files, const FileName& name) {
  IoResult result;
  // A name cut to fit would be another file: it counts as one the system cannot find.
  if (name.WasCut()) {
    result.failedAt = FileStep::kOpen;
    result.status = IoStatus::kPathNotFound;
    return result;
  }
  const FileHandle handle = files.OpenReadWrite(name);
  if (Failed(files, FileStep::kOpen, result)) return result;
  files.Close(handle);
  Failed(files, FileStep::kClose, result);
  return result;
}

IoResult LoadImage(FileServices& files, const FileName& name, DriverImage& image) {
  IoResult result;
  const FileHandle handle = files.OpenReadWrite(name);
  if (Failed(files, FileStep::kOpen, result)) return result;

  image.size = files.Read(handle, image.bytes, MaxDriverSize);
  if (Failed(files, FileStep::kRead, result)) {
    image.size = 0;
    return result;
  }

  files.Close(handle);
  Failed(files, FileStep::kClose, result);
  return result;
}

IoResult SaveImage(FileServices& files, const FileName& name, const DriverImage& image) {
  IoResult result;
  const FileHandle handle = files.OpenForSave(name);
  if (Failed(files, FileStep::kOpen, result)) return result;

  const uint16_t written = files.Write(handle, image.bytes, image.size);
  if (Failed(files, FileStep::kWrite, result)) return result;
  if (written != image.size) {
    result.failedAt = FileStep::kWrite;  // short, with no error class of its own
    return result;
  }

  files.Close(handle);
  Failed(files, FileStep::kClose, result);
  return result;
}

}  // namespace veskor

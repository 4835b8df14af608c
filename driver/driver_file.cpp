#include "driver/driver_file.hpp"

namespace veskor {

namespace {

// A failed open of the load or a failed close has no report of its own; the run ends
// there with the error on the current row and the loud closing line.
[[noreturn]] void AbortOnStatus(Console& console, IoStatus status) {
  ReportError(console, status);
  AbortWithUsage(console, kNotReconfiguredLoud);
}

// The save's failures start on a cleared screen.
[[noreturn]] void AbortSave(Console& console, IoStatus status) {
  console.ClearScreen();
  ReportError(console, status);
  console.EndLine();
  AbortWithUsage(console, kNotReconfiguredLoud);
}

}  // namespace

IoStatus ProbeFile(Console& console, FileServices& files, const FileName& name) {
  // A name cut to fit would be another file: it counts as one the system cannot find.
  if (name.WasCut()) return ClassifyCode(3);
  const FileHandle handle = files.OpenReadWrite(name);
  const IoStatus status = ClassifyIoResult(files);
  if (status == 0) {
    files.Close(handle);
    const IoStatus closed = ClassifyIoResult(files);
    if (closed > 0) AbortOnStatus(console, closed);
  }
  return status;
}

void LoadDriver(Console& console, FileServices& files, const FileName& name, DriverImage& image) {
  console.WriteText("Loading IPX...");
  console.EndLine();

  const FileHandle handle = files.OpenReadWrite(name);
  IoStatus status = ClassifyIoResult(files);
  if (status > 0) AbortOnStatus(console, status);

  image.size = files.Read(handle, image.bytes, MaxDriverSize);
  status = ClassifyIoResult(files);
  if (status > 0) {
    image.size = 0;
    ReportError(console, status);
    AbortWithUsage(console, kNotReconfigured);
  }

  files.Close(handle);
  status = ClassifyIoResult(files);
  if (status > 0) AbortOnStatus(console, status);

  if (image.size >= MaxDriverSize) {
    console.WriteText("ERROR: This IPX is too large for VESKOR ");
    console.WriteText(ProgramVersion);
    console.WriteText("!!!");
    console.EndLine();
    AbortWithUsage(console, kNotReconfigured);
  }
}

void SaveDriver(Console& console, FileServices& files, const FileName& name,
                const DriverImage& image) {
  console.MoveCursor(1, 23);
  console.InsertLine();
  console.InsertLine();
  console.InsertLine();
  console.WriteText("File: ");
  console.WriteText(name);
  console.EndLine();
  console.MoveCursor(1, 24);
  console.WriteText("Saving IPX...");

  const FileHandle handle = files.Create(name);
  IoStatus status = ClassifyIoResult(files);
  if (status > 0) AbortSave(console, status);

  const uint16_t written = files.Write(handle, image.bytes, image.size);
  status = ClassifyIoResult(files);
  if (status > 0) AbortSave(console, status);

  if (written != image.size) {
    console.WriteText("ERROR: Part of the IPX file wasn't written!  It may be corrupted!!!");
    console.EndLine();
    AbortWithUsage(console, kNotReconfigured);
  }

  // On the host the close also cuts the file to the written length and flushes it to
  // the disk, so "Saved!" is only shown once the driver is really there.
  files.Close(handle);
  status = ClassifyIoResult(files);
  if (status > 0) AbortSave(console, status);

  console.WriteText("Saved!");
  console.EndLine();
  console.MoveCursor(1, 24);
}

}  // namespace veskor

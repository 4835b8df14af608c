#include "image/host_image.hpp"

#include <string.h>

#include "image/image_messages.hpp"

namespace veskor {

namespace {

const char* DescribeOpenProblem(const DiskOpenProblem& problem) {
  switch (problem.fault) {
    case DiskOpenFault::Folder:
      return "is a folder, not a disk image";
    case DiskOpenFault::NotAFile:
      return "not a disk image file";
    case DiskOpenFault::InUseByVeskor:
      return "in use by another VESKOR run";
    case DiskOpenFault::InUseByMachine:
      return "another program (a running virtual machine?) has it in use";
    case DiskOpenFault::System:
    case DiskOpenFault::None:
      break;
  }
  return strerror(problem.error);
}

}  // namespace

bool OpenImageVolume(PosixDisk& disk, const char* image, uint8_t partition, bool forReading,
                     FatVolume& volume, FILE* err) {
  DiskOpenProblem problem;
  if (!disk.Open(image, problem, forReading)) {
    fprintf(err, "veskor: %s: %s\n", image, DescribeOpenProblem(problem));
    return false;
  }
  const DiskSearch search = FindVolume(disk, partition, volume);
  if (search.Found()) return true;
  // The line holds the image's host name as given: its bytes are passed on as they are.
  static DiskMessage line;
  DescribeDiskSearch(search, image, line);
  char text[DiskMessage::Capacity + 1];
  line.CopyZ(text);
  fprintf(err, "veskor: %s\n", text);
  return false;
}

void ReportImageDamage(const FatFiles& files, const PosixDisk& disk, const char* imageName,
                       FILE* err) {
  if (!files.Fault().Any()) return;
  FaultMessage line;
  DescribeFault(files.Fault(), disk.LastErrorText(), line);
  char text[FaultMessage::Capacity + 1];
  line.CopyZ(text);
  // The names in it come from the image: no byte of theirs may reach the terminal as a
  // control.
  for (char* c = text; *c != '\0'; ++c) {
    const auto byte = static_cast<unsigned char>(*c);
    if (byte < 0x20 || byte >= 0x7f) *c = '?';
  }
  fprintf(err, "veskor: %s: %s\n", imageName, text);
}

}  // namespace veskor

/*
 * Opens a disk image for a run on the host, has its FAT volume searched for, and words whatever
 * goes wrong as a line of the form "veskor: image: reason" on err. The open problem is worded by
 * the helpers in the unnamed namespace, while a failed search and a fault met during the run get
 * their text from the image messages. The disk comes first, then the search, then the run; the
 * report after it needs the same disk and the search result that the opening left behind. Image
 * names pass through ShownName before they are printed.
 */
#include "image/host_image.hpp"

#include <string.h>

#include <string>

#include "host_environment.hpp"
#include "image/image_messages.hpp"
#include "shown_name.hpp"

namespace veskor {

namespace {

// Returns null for QemuNbdFailed and Reference, whose text needs more than a fixed string, so Tell
// must sort those two out before it calls this. System and None leave the switch for strerror,
// whose text a later strerror call may overwrite: use it at once.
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
    case DiskOpenFault::NoNbdLibrary:
      return "opens in place through libnbd, which is not installed (Debian package libnbd0)";
    case DiskOpenFault::NoQemuNbd:
      return "opens in place through qemu-nbd, which is not installed (Debian package qemu-utils)";
    case DiskOpenFault::OnlyReadable:
      return "a streamOptimized VMDK image, which QEMU can read but not change in place; "
             "convert it first (qemu-img convert -O vmdk -o subformat=monolithicSparse)";
    case DiskOpenFault::QemuNbdFailed:
    case DiskOpenFault::Reference:
      return nullptr;
    case DiskOpenFault::System:
    case DiskOpenFault::None:
      break;
  }
  return strerror(problem.error);
}

// The image's host name, and what qemu-nbd says of it, as a terminal may be given them.
std::string Shown(const std::string& name) {
  return ShownName(name, TextStyleFromEnvironment().utf8);
}

// A name out of an image, quoted as a terminal may be given it.
std::string Quoted(const std::string& name) {
  return "\"" + Shown(name) + "\"";
}

// Which file an image names that VESKOR will not follow, and why.
std::string DescribeReference(const ReferenceProblem& problem) {
  const char* kind = problem.kind == ReferenceKind::DataFile ? "external data file"
                     : problem.kind == ReferenceKind::Extent ? "extent"
                                                             : "backing file";
  // An empty namedIn means that the opened image itself holds the name. With the name base.img
  // this gives: its backing file "base.img"; with namedIn mid.img as well: the backing file
  // "base.img" that "mid.img" names. Most cases below add their reason to this opening.
  const std::string what = problem.namedIn.empty()
                               ? std::string("its ") + kind + " " + Quoted(problem.name)
                               : std::string("the ") + kind + " " + Quoted(problem.name) +
                                     " that " + Quoted(problem.namedIn) + " names";
  switch (problem.fault) {
    case ReferenceFault::NotLocal:
      return what + " is not a file name on this machine (QEMU would take it as a protocol or " +
             "a block spec); VESKOR does not follow it";
    case ReferenceFault::NotThere:
      return what + " cannot be opened: " + strerror(problem.error);
    case ReferenceFault::NotAFile:
      return what + " is not a regular file (a device?); VESKOR does not follow it";
    case ReferenceFault::ChainTooLong:
      // One fault covers two limits: for an extent it is the number of files, for the other kinds
      // the length of the chain. A change to MaxChain reaches the text by itself, the 1024 does
      // not.
      return problem.kind == ReferenceKind::Extent
                 ? what + " is one file too many: its extents name more than 1024 files"
                 : what + " makes its backing chain longer than " + std::to_string(MaxChain) +
                       " images";
    case ReferenceFault::ExtentsTooDeep:
      return what + " lies within extents more than " + std::to_string(MaxChain) + " deep";
    case ReferenceFault::UnknownFormat:
      return what + " is a " + Quoted(problem.format) + " image, which VESKOR does not open";
    case ReferenceFault::DifferencingVhd:
      // Does not build on what: with an empty name the opened image is itself the differencing
      // VHD, and there is no named file to quote.
      return (problem.name.empty()
                  ? std::string("a differencing VHD")
                  : "its backing file " + Quoted(problem.name) + " is a differencing VHD") +
             ", which QEMU does not open with its parent disk";
    case ReferenceFault::None:
      break;
  }
  return what;
}

// The two faults with text of their own are taken first, since DescribeOpenProblem gives null for
// them and null must not reach %s.
void Tell(FILE* err, const char* image, const DiskOpenProblem& problem) {
  if (problem.fault == DiskOpenFault::Reference) {
    fprintf(err, "veskor: %s: %s\n", Shown(image).c_str(),
            DescribeReference(problem.reference).c_str());
  } else if (problem.fault == DiskOpenFault::QemuNbdFailed) {
    fprintf(err, "veskor: %s: qemu-nbd cannot serve it: %s\n", Shown(image).c_str(),
            Shown(problem.message).c_str());
  } else {
    fprintf(err, "veskor: %s: %s\n", Shown(image).c_str(), DescribeOpenProblem(problem));
  }
}

}  // namespace

// When the disk or its container cannot be opened, found is left untouched; it is filled only once
// a search has given the final result.
bool OpenImageVolume(PosixDisk& disk, const char* image, uint8_t partition, bool forReading,
                     FatVolume& volume, FILE* err, DiskSearch* found) {
  DiskOpenProblem problem;
  if (!disk.Open(image, problem, forReading)) {
    Tell(err, image, problem);
    return false;
  }
  DiskSearch search = FindVolume(disk, partition, volume);
  // A container is opened in place through QEMU's own tools, and searched again.
  if (const char* format = QemuFormatName(search); format != nullptr) {
    if (!disk.OpenContainer(format, problem)) {
      Tell(err, image, problem);
      return false;
    }
    // The first search saw the container's own bytes, so its result is replaced. This happens
    // once: should the second search name a format too, it is handled like any other result.
    search = FindVolume(disk, partition, volume);
  }
  // Stored before the test, so that a caller also gets the result of a search that found nothing.
  if (found != nullptr) *found = search;
  if (search.Found()) return true;
  TellDiskSearch(search, image, disk.LastErrorText(), err);
  return false;
}

// The line buffer is static and shared by all calls, so two threads must not be in here at once.
void TellDiskSearch(const DiskSearch& search, const char* image, const char* diskError, FILE* err) {
  // The line holds the image's host name as given.
  static DiskMessage line;
  DescribeDiskSearch(search, image, line, diskError);
  char text[DiskMessage::Capacity + 1];
  line.CopyZ(text);
  fprintf(err, "veskor: %s\n", Shown(text).c_str());
}

// The two parts are independent: a run that saved and also met a fault can get both lines, the
// partition first.
void ReportImageRun(const FatFiles& files, const PosixDisk& disk, const DiskSearch& search,
                    const char* imageName, FILE* err) {
  if (files.Wrote()) {
    DiskMessage chosen;
    DescribeChosenPartition(search, " (--partition picks another)", chosen);
    char text[DiskMessage::Capacity + 1];
    chosen.CopyZ(text);
    if (text[0] != '\0') fprintf(err, "veskor: %s: %s\n", Shown(imageName).c_str(), text);
  }
  // Leaves when there is no fault, so anything to be told regardless of one belongs above this
  // line.
  if (!files.Fault().Any()) return;
  FaultMessage line;
  DescribeFault(files.Fault(), disk.LastErrorText(), line);
  char text[FaultMessage::Capacity + 1];
  line.CopyZ(text);
  // The names in it come from the image, in code page 437 whatever the locale: no byte of
  // theirs may reach the terminal as a control.
  fprintf(err, "veskor: %s: %s\n", Shown(imageName).c_str(), ShownName(text, false).c_str());
}

}  // namespace veskor

#include "posix_find.hpp"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "app/arguments.hpp"
#include "cp437.hpp"
#include "driver/driver_check.hpp"
#include "fat_files.hpp"
#include "fat_volume.hpp"
#include "image/host_image.hpp"
#include "image/image_messages.hpp"
#include "image/image_search.hpp"
#include "posix_disk.hpp"
#include "shown_name.hpp"

namespace veskor {

namespace {

// One image for every file checked; far too large for the stack.
DriverImage driver;
Markers markers;
DriverConfig config;

// A text of code page 437 in the locale's character set.
template <uint16_t N>
std::string InLocale(const Text<N>& text, bool utf8) {
  std::string shown;
  for (uint16_t i = 0; i < text.Length(); ++i) {
    const uint8_t c = text.At(i);
    if (utf8) {
      shown += Cp437ToUtf8(c);
    } else {
      shown += Cp437ToAscii(c);
    }
  }
  return shown;
}

// Why the run cannot take a found driver by its path, if it cannot.
enum class Unnamed { No, NoExtension, TooLong };

// Gives path the form in which the run's command line takes it as that very file, or says
// why none does. The run reads a word of one or two characters as a choice, so such a
// relative path is led by here ("./" or ".\\"; null for an absolute path); it completes a
// name whose fourth character from the end is no "." with ".COM", and refuses one longer
// than its file name's capacity.
Unnamed NameForRun(std::string& path, const char* here) {
  std::string word = path;
  if (word.size() <= 2 && here != nullptr) word = here + word;
  if (word.size() > FileName::Capacity) return Unnamed::TooLong;
  FileName name;
  name.Assign(word.c_str());
  CompleteFileName(name);
  if (name.WasCut() || name.Length() != word.size()) return Unnamed::NoExtension;
  path = word;
  return Unnamed::No;
}

// Writes the list's records, in either form, and counts the paths that the tab form
// could not give whole and the drivers that it could not list.
class RecordWriter {
 public:
  explicit RecordWriter(const FindOutput& output) : output_(output) {}

  // One record, or the line on err that says why a run cannot name the driver; false when
  // it is not listed. partition is the leading field of a record from an image (null for a
  // host file); bytes is the path as it is, shown the path as the tab form shows it; here
  // leads a relative path too short for the run (null for an absolute one); lead comes
  // before the path on err.
  bool Write(const char* partition, std::string bytes, std::string shown, const char* here,
             const std::string& lead, const DriverConfig& found) {
    const size_t given = bytes.size();
    const Unnamed unnamed = NameForRun(bytes, here);
    if (unnamed != Unnamed::No) {
      Tell(lead + shown, unnamed);
      return false;
    }
    if (bytes.size() != given) shown = here + shown;
    if (partition != nullptr) Field(partition);
    if (output_.null) {
      Field(bytes);
    } else {
      // A tab or line end in a name would break the line into wrong fields; the bytes from
      // 128 up are a script's to read as it likes.
      const std::string masked = ShownName(shown, true);
      if (masked != bytes) ++masked_;
      Field(masked);
    }
    Field(std::to_string(found.currentChoice));
    Field(InLocale(CurrentDescription(found), output_.utf8));
    fputs(InLocale(found.cardVersion, output_.utf8).c_str(), output_.out);
    fputc(output_.null ? '\0' : '\n', output_.out);
    return true;
  }

  // The notes on standard error after a list whose paths were not all given whole, or that
  // left drivers out.
  void Notes() const {
    if (masked_ > 0) {
      fprintf(output_.err,
              "veskor: %d path%s in this list %s characters shown otherwise; --null (-0) gives "
              "every path whole\n",
              masked_, masked_ == 1 ? "" : "s", masked_ == 1 ? "holds" : "hold");
    }
    if (unlisted_ > 0) {
      fprintf(output_.err, "veskor: %d driver%s not listed: a run cannot name %s (see above)\n",
              unlisted_, unlisted_ == 1 ? "" : "s", unlisted_ == 1 ? "it" : "them");
    }
  }

  // Some driver that was found is not in the list.
  bool LeftOut() const { return unlisted_ > 0; }

  const FindOutput& Output() const { return output_; }

 private:
  void Field(const std::string& text) {
    fwrite(text.data(), 1, text.size(), output_.out);
    fputc(output_.null ? '\0' : '\t', output_.out);
  }

  void Tell(const std::string& where, Unnamed why) {
    ++unlisted_;
    if (why == Unnamed::TooLong) {
      fprintf(output_.err,
              "veskor: %s: a driver, not listed: its path is longer than the %d characters a "
              "run takes; search from a folder nearer to it, or move it\n",
              ShownName(where, output_.utf8).c_str(), FileName::Capacity);
    } else {
      fprintf(output_.err,
              "veskor: %s: a driver, not listed: a run cannot name it, since it would add .COM "
              "to a name that does not end in a three-letter extension; rename it so that it "
              "ends in one such as .COM\n",
              ShownName(where, output_.utf8).c_str());
    }
  }

  const FindOutput& output_;
  int masked_ = 0;
  int unlisted_ = 0;
};

std::string Joined(const std::string& folder, const char* name) {
  if (folder.empty()) return name;
  if (folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

class TreeSearch {
 public:
  explicit TreeSearch(RecordWriter& writer)
      : writer_(writer), err_(writer.Output().err), utf8_(writer.Output().utf8) {}

  // Lists the file on fd if it is a driver; closes fd.
  void CheckFile(int fd, const std::string& shown) {
    struct stat info;
    // A FIFO or device named in the tree is no driver; it is never read.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
      close(fd);
      return;
    }
    const bool read = ReadWhole(fd);
    const int error = errno;
    close(fd);
    if (!read) {
      Report(shown, error);
      return;
    }
    if (ExamineDriver(driver, markers, config) != DriverVerdict::Accepted) return;
    if (writer_.Write(nullptr, shown, shown, shown.empty() || shown[0] == '/' ? nullptr : "./", "",
                      config)) {
      ++found_;
    }
  }

  // Searches the folder on fd, in name order, and every folder below it; closes fd.
  void Folder(int fd, const std::string& shown) {
    struct stat info;
    // A folder met twice (a bind mount of one of its parents) is searched once.
    if (fstat(fd, &info) != 0 || !visited_.insert({info.st_dev, info.st_ino}).second) {
      close(fd);
      return;
    }
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
      Report(shown, errno);
      close(fd);
      return;
    }
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* entry = readdir(dir)) {
      if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
        names.emplace_back(entry->d_name);
      errno = 0;
    }
    if (errno != 0) Report(shown, errno);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names)
      Entry(dirfd(dir), name.c_str(), Joined(shown, name.c_str()));
    closedir(dir);
  }

  int Found() const { return found_; }

 private:
  // A folder is entered, a file checked. Symbolic links to files are checked as the files
  // they lead to; those to folders are not followed, so the search stays within the tree
  // and cannot run round a loop.
  void Entry(int folder, const char* name, const std::string& shown) {
    struct stat info;
    if (fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) Report(shown, errno);  // gone since the folder was read
      return;
    }
    if (S_ISDIR(info.st_mode)) {
      const int fd = openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0) {
        Report(shown, errno);
        return;
      }
      Folder(fd, shown);
      return;
    }
    if (S_ISLNK(info.st_mode) && fstatat(folder, name, &info, 0) != 0) return;  // leads nowhere
    // The run takes at most MaxDriverSize - 1 bytes; a larger file is never read.
    if (!S_ISREG(info.st_mode) || info.st_size >= MaxDriverSize) return;
    const int fd = openat(folder, name, O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
      Report(shown, errno);
      return;
    }
    CheckFile(fd, shown);
  }

  // The whole file into the image, as the run's load takes it: at most MaxDriverSize bytes.
  static bool ReadWhole(int fd) {
    uint16_t done = 0;
    while (done < MaxDriverSize) {
      const ssize_t n = read(fd, driver.bytes.Data() + done, MaxDriverSize - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      if (n == 0) break;
      done = static_cast<uint16_t>(done + n);
    }
    driver.size = done;
    return true;
  }

  void Report(const std::string& shown, int error) {
    fprintf(err_, "veskor: %s: %s\n", shown.empty() ? "." : ShownName(shown, utf8_).c_str(),
            strerror(error));
  }

  RecordWriter& writer_;
  FILE* err_;
  bool utf8_;
  int found_ = 0;
  std::set<std::pair<dev_t, ino_t>> visited_;
};

// The image's drivers on out, what could not be read on err.
class ImageLister final : public ImageSearchReport {
 public:
  ImageLister(const char* image, const char* (*diskError)(), RecordWriter& writer)
      : image_(image), diskError_(diskError), writer_(writer) {}

  // The partition searched next: its number, or 0 for a bare volume; named says whether
  // what cannot be read is told with it (when the image has several to search).
  void Partition(uint8_t number, bool named) {
    field_ = number == 0 ? "bare" : std::to_string(number);
    where_ = named ? "partition " + field_ + ": " : "";
  }

  // DOS names are code page 437, like the driver's texts.
  void Found(const FileName& path, const DriverConfig& found) override {
    std::string bytes;
    for (uint16_t i = 0; i < path.Length(); ++i) bytes += static_cast<char>(path.At(i));
    // The tab form shows the name in the locale's characters: only a name of printable
    // ASCII is shown as the bytes that name it.
    // Its DOS path runs from the root, and "." names the root as the run takes it.
    writer_.Write(field_.c_str(), bytes, InLocale(path, Output().utf8), ".\\",
                  std::string(image_) + ": " + where_, found);
  }

  void Unreadable(const FileName& path, const FatFault& fault) override {
    FaultMessage line;
    DescribeUnreadable(path, fault, diskError_(), line);
    Tell(line);
  }

  void OutOfReach(const FileName& path, Reach why) override {
    FaultMessage line;
    DescribeOutOfReach(path, why, line);
    Tell(line);
  }

  // Not all was searched: the run's end says so apart from "none found".
  void Stopped(int32_t folders) override {
    FaultMessage line;
    DescribeStopped(folders, line);
    Tell(line);
    stopped = true;
  }

  bool stopped = false;

 private:
  const FindOutput& Output() const { return writer_.Output(); }

  void Tell(const FaultMessage& line) {
    fprintf(Output().err, "veskor: %s: %s%s\n", ShownName(image_, Output().utf8).c_str(),
            where_.c_str(), InLocale(line, Output().utf8).c_str());
  }

  const char* image_;
  const char* (*diskError_)();
  RecordWriter& writer_;
  std::string field_;
  std::string where_;
};

// The exit code of a search that listed found drivers on out: a list that did not reach
// its reader is a failure, whatever was found.
int Outcome(int found, FILE* out, FILE* err) {
  if (fflush(out) != 0 || ferror(out)) {
    fprintf(err, "veskor: standard output: %s\n", strerror(errno));
    return FindFailed;
  }
  return found > 0 ? FindFound : FindNone;
}

// The image's objects, as large as the run's; they live for the whole process.
PosixDisk disk;
FatVolume volume;
FatFiles imageFiles(volume);

// The drivers in one tree, or the one file that path names; false when path cannot be
// searched at all.
bool SearchTree(const char* path, RecordWriter& writer, int& found) {
  FILE* err = writer.Output().err;
  const std::string start = path == nullptr ? "" : path;
  const char* opened = start.empty() ? "." : start.c_str();
  const std::string shown = ShownName(opened, writer.Output().utf8);
  const int fd = open(opened, O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  struct stat info;
  if (fd < 0 || fstat(fd, &info) != 0) {
    fprintf(err, "veskor: %s: %s\n", shown.c_str(), strerror(errno));
    if (fd >= 0) close(fd);
    return false;
  }
  TreeSearch search(writer);
  if (S_ISDIR(info.st_mode)) {
    search.Folder(fd, start);
  } else if (S_ISREG(info.st_mode)) {
    search.CheckFile(fd, start);
  } else {
    fprintf(err, "veskor: %s: neither a folder nor a file\n", shown.c_str());
    close(fd);
    return false;
  }
  found += search.Found();
  return true;
}

// What FindVolume says of partition n when every partition is searched: true when the
// search goes on past it.
bool NextPartitionFollows(uint8_t n, const DiskSearch& search) {
  // The four entries of the table may have gaps; the logical partitions have none.
  return search.finding != DiskFinding::NoSuchPartition || n <= 4;
}

}  // namespace

int FindDriversInTrees(const std::vector<const char*>& paths, const FindOutput& output) {
  RecordWriter writer(output);
  int found = 0;
  bool searched = true;
  if (paths.empty()) {
    searched = SearchTree(nullptr, writer, found);
  } else {
    for (const char* path : paths) searched = SearchTree(path, writer, found) && searched;
  }
  const int outcome = Outcome(found, output.out, output.err);
  writer.Notes();
  return searched && !writer.LeftOut() ? outcome : FindFailed;
}

int FindDriversInImage(const char* image, uint8_t partition, const FindOutput& output) {
  if (!OpenImageVolume(disk, image, partition, true, volume, output.err)) return FindFailed;
  imageFiles.ReadOnly();
  RecordWriter writer(output);
  ImageLister lister(
      image, [] { return disk.LastErrorText(); }, writer);
  int found = 0;
  bool searched = true;
  const uint8_t first = volume.Geometry().partition;
  if (partition != 0 || first == 0) {
    lister.Partition(first, false);
    found = SearchImage(volume, imageFiles, driver, lister);
  } else {
    // Every partition of the table, in their numbers' order; one that is no FAT volume
    // (an extended one holds the logical ones that follow) is passed over, one that
    // cannot be used is told and the others still searched.
    for (int n = 1; n <= 255; ++n) {
      const DiskSearch search = FindVolume(disk, static_cast<uint8_t>(n), volume);
      if (search.Found()) {
        lister.Partition(static_cast<uint8_t>(n), true);
        found += SearchImage(volume, imageFiles, driver, lister);
        continue;
      }
      if (!NextPartitionFollows(static_cast<uint8_t>(n), search)) break;
      if (search.finding == DiskFinding::NoSuchPartition ||
          search.finding == DiskFinding::ExtendedPartition ||
          search.finding == DiskFinding::PartitionNotFat) {
        continue;
      }
      TellDiskSearch(search, image, nullptr, output.err);
      searched = false;
    }
  }
  const int outcome = Outcome(found, output.out, output.err);
  writer.Notes();
  return searched && !lister.stopped && !writer.LeftOut() ? outcome : FindFailed;
}

}  // namespace veskor

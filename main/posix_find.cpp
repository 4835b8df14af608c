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

#include "cp437.hpp"
#include "driver/driver_check.hpp"
#include "fat_files.hpp"
#include "fat_volume.hpp"
#include "image/host_image.hpp"
#include "image/image_messages.hpp"
#include "image/image_search.hpp"
#include "posix_disk.hpp"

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

std::string Joined(const std::string& folder, const char* name) {
  if (folder.empty()) return name;
  if (folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

class TreeSearch {
 public:
  TreeSearch(FILE* out, FILE* err, bool utf8) : out_(out), err_(err), utf8_(utf8) {}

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
    WriteFoundDriver(out_, shown, config, utf8_);
    ++found_;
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
    fprintf(err_, "veskor: %s: %s\n", shown.empty() ? "." : shown.c_str(), strerror(error));
  }

  FILE* out_;
  FILE* err_;
  bool utf8_;
  int found_ = 0;
  std::set<std::pair<dev_t, ino_t>> visited_;
};

// The first problem found is the one reported.
void Object(FindRequest& request, const char* problem, const char* word) {
  if (request.problem != nullptr) return;
  request.problem = problem;
  request.word = word;
}

}  // namespace

FindRequest ParseFindRequest(int count, const char* const* words) {
  FindRequest request;
  for (int k = 0; k < count; ++k) {
    if (strcmp(words[k], "--find") == 0 && !request.asked) {
      request.asked = true;
    } else if (words[k][0] == '-' && words[k][1] != '\0') {
      Object(request, "unknown option", words[k]);
    } else if (request.path == nullptr) {
      request.path = words[k];
    } else {
      Object(request, "--find takes one folder at most", words[k]);
    }
  }
  if (!request.asked) return FindRequest{};
  return request;
}

namespace {

// The image's drivers on out, what could not be read on err.
class ImageLister final : public ImageSearchReport {
 public:
  ImageLister(const char* image, const char* (*diskError)(), FILE* out, FILE* err, bool utf8)
      : image_(image), diskError_(diskError), out_(out), err_(err), utf8_(utf8) {}

  // DOS names are code page 437, like the driver's texts.
  void Found(const FileName& path, const DriverConfig& found) override {
    WriteFoundDriver(out_, InLocale(path, utf8_), found, utf8_);
  }

  void Unreadable(const FileName& path, const FatFault& fault) override {
    FaultMessage line;
    DescribeUnreadable(path, fault, diskError_(), line);
    fprintf(err_, "veskor: %s: %s\n", image_, InLocale(line, utf8_).c_str());
  }

 private:
  const char* image_;
  const char* (*diskError_)();
  FILE* out_;
  FILE* err_;
  bool utf8_;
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

}  // namespace

void WriteFoundDriver(FILE* out, const std::string& path, const DriverConfig& found, bool utf8) {
  // A tab or line end in a name would break the line into wrong fields.
  for (const char c : path) fputc(static_cast<unsigned char>(c) < 32 || c == 127 ? '?' : c, out);
  fprintf(out, "\t%d\t", found.currentChoice);
  fputs(InLocale(CurrentDescription(found), utf8).c_str(), out);
  fputc('\t', out);
  fputs(InLocale(found.cardVersion, utf8).c_str(), out);
  fputc('\n', out);
}

int FindDriversInTree(const char* path, FILE* out, FILE* err, bool utf8) {
  const std::string start = path == nullptr ? "" : path;
  const char* opened = start.empty() ? "." : start.c_str();
  const int fd = open(opened, O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  struct stat info;
  if (fd < 0 || fstat(fd, &info) != 0) {
    fprintf(err, "veskor: %s: %s\n", opened, strerror(errno));
    if (fd >= 0) close(fd);
    return FindFailed;
  }
  TreeSearch search(out, err, utf8);
  if (S_ISDIR(info.st_mode)) {
    search.Folder(fd, start);
  } else if (S_ISREG(info.st_mode)) {
    search.CheckFile(fd, start);
  } else {
    fprintf(err, "veskor: %s: neither a folder nor a file\n", opened);
    close(fd);
    return FindFailed;
  }
  return Outcome(search.Found(), out, err);
}

int FindDriversInImage(const char* image, uint8_t partition, FILE* out, FILE* err, bool utf8) {
  if (!OpenImageVolume(disk, image, partition, true, volume, err)) return FindFailed;
  imageFiles.ReadOnly();
  ImageLister lister(
      image, [] { return disk.LastErrorText(); }, out, err, utf8);
  const int found = SearchImage(volume, imageFiles, driver, lister);
  return Outcome(found, out, err);
}

}  // namespace veskor

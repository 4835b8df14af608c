#include "image/image_search.hpp"

#include "driver/driver_check.hpp"
#include "driver/driver_file.hpp"
#include "fat_folder.hpp"
#include "fat_walk.hpp"

namespace veskor {

namespace {

Markers markers;
DriverConfig config;

// Checks each file the walk meets as the run would check its driver, and tells the
// report what it found and what it could not read.
class Search final : public FatWalk::Visitor {
 public:
  Search(FatWalk& walk, FatFiles& files, DriverImage& image, ImageSearchReport& report)
      : walk_(walk), files_(files), image_(image), report_(report) {}

  void File(int32_t folder, const FatEntry& entry) override {
    // An empty file or one the run finds too large cannot be a driver it takes.
    if (entry.size == 0 || entry.size >= MaxDriverSize) return;
    FileName path;
    PathTo(folder, entry, path);
    // Only the damage this load meets is told with this file. The file is read through its
    // entry, as the walk found it: looking its name up again would read its folder again.
    files_.ClearFault();
    files_.CloseAll();
    files_.OpenNextAt(entry);
    if (LoadImage(files_, path, image_).Failed()) {
      report_.Unreadable(path, files_.Fault());
      return;
    }
    if (ExamineDriver(image_, markers, config) != DriverVerdict::Accepted) return;
    // A driver the run cannot reach by its path is named with the reason.
    const uint32_t depth = walk_.At(folder).depth;
    if (path.WasCut() || depth > static_cast<uint32_t>(MaxPathDepth)) {
      report_.OutOfReach(path, path.WasCut() ? Reach::PathTooLong : Reach::TooDeep);
      return;
    }
    report_.Found(path, config);
    ++found;
  }

  void Passed(int32_t folder, const FatEntry& entry, const FatFault& fault) override {
    FileName path;
    PathTo(folder, entry, path);
    report_.Unreadable(path, fault);
  }

  void Unreadable(int32_t folder, const FatFault& fault) override {
    FileName path;
    walk_.PathOf(folder, path);
    report_.Unreadable(path, fault);
  }

  int found = 0;

 private:
  void PathTo(int32_t folder, const FatEntry& entry, FileName& path) {
    walk_.PathOf(folder, path);
    if (!path.Empty()) path.Append('\\');
    path.Append(entry.name);
  }

  FatWalk& walk_;
  FatFiles& files_;
  DriverImage& image_;
  ImageSearchReport& report_;
};

}  // namespace

int SearchImage(FatVolume& volume, FatFiles& files, DriverImage& image, ImageSearchReport& report) {
  FatWalk& walk = SharedWalk();
  Search search(walk, files, image, report);
  if (!walk.Walk(volume, search)) report.Stopped(FatWalk::MaxFolders);
  return search.found;
}

}  // namespace veskor

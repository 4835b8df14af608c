#include "image/image_search.hpp"

#include "driver/driver_check.hpp"
#include "driver/driver_file.hpp"
#include "fat_folder.hpp"

namespace veskor {

namespace {

// The folders still to read and those read, in the order they were met; each knows its
// parent, so that its path is rebuilt from the names. Far more than a DOS disk holds.
// Every member starts as 0: the array is then all zeros, which takes no room in the page's
// module, whose data would otherwise carry each entry's start value. It needs no
// constructor either, which the page would run again at every call into the module.
constexpr int MaxFolders = 4096;
struct KnownFolder {
  uint32_t cluster = 0;  // 0: the root
  int16_t parent = 0;    // -1: the root
  Text<12> name;
};
constinit KnownFolder folders[MaxFolders];
int folderCount = 0;

Markers markers;
DriverConfig config;

void PathOf(int index, FileName& path) {
  // The names from the folder up to the root, then written the other way round.
  int trail[MaxFolders > 256 ? 256 : MaxFolders];
  int depth = 0;
  for (int at = index; at > 0 && depth < 256; at = folders[at].parent) trail[depth++] = at;
  path.Clear();
  while (depth > 0) {
    if (!path.Empty()) path.Append('\\');
    path.Append(folders[trail[--depth]].name);
  }
}

// The folder met before that starts at cluster (the root for cluster 0 and for FAT32's
// root cluster), or -1.
int KnownAs(uint32_t cluster, uint32_t rootCluster) {
  if (cluster == rootCluster) return 0;
  for (int k = 0; k < folderCount; ++k) {
    if (folders[k].cluster == cluster) return k;
  }
  return -1;
}

}  // namespace

int SearchImage(FatVolume& volume, FatFiles& files, DriverImage& image, ImageSearchReport& report) {
  const FatFault none;
  folderCount = 0;
  folders[folderCount++] = KnownFolder{0, -1, {}};
  // On FAT32 the root is a cluster chain that a damaged entry may lead back to.
  const uint32_t rootCluster = volume.Geometry().rootCluster;
  bool tooMany = false;
  int found = 0;
  for (int f = 0; f < folderCount; ++f) {
    FileName folderPath;
    PathOf(f, folderPath);
    FatFolder folder(volume, folders[f].cluster);
    FatEntry entry;
    while (folder.Next(entry)) {
      FileName path;
      path.Assign(folderPath);
      if (!path.Empty()) path.Append('\\');
      path.Append(entry.name);
      if (entry.IsFolder()) {
        // Only "." and ".." (never returned) lead to the root or to a folder met before:
        // such an entry is damaged, and the folder it stands for cannot be searched.
        if (const int met = KnownAs(entry.firstCluster, rootCluster); met >= 0) {
          FatFault fault;
          fault.kind = entry.firstCluster == 0 ? FaultKind::OutOfRange : FaultKind::CrossLink;
          fault.folder = true;
          fault.name = entry.name;
          fault.entry = entry.where;
          fault.cluster = entry.firstCluster;
          fault.otherName = folders[met].name;
          report.Unreadable(path, fault);
          continue;
        }
        if (folderCount == MaxFolders) {
          if (!tooMany) report.Unreadable(path, none);
          tooMany = true;
          continue;
        }
        folders[folderCount++] =
            KnownFolder{entry.firstCluster, static_cast<int16_t>(f), entry.name};
        continue;
      }
      // A name too long to give the run, an empty file or one the run finds too large
      // cannot be a driver it takes; none of them is read.
      if (path.WasCut() || entry.size == 0 || entry.size >= MaxDriverSize) continue;
      // Only the damage this load meets is told with this file.
      files.ClearFault();
      files.CloseAll();
      if (LoadImage(files, path, image).Failed()) {
        report.Unreadable(path, files.Fault());
        continue;
      }
      if (ExamineDriver(image, markers, config) != DriverVerdict::Accepted) continue;
      report.Found(path, config);
      ++found;
    }
    if (folder.Code() != 0) {
      FatFault fault = folder.Fault();
      fault.name = folders[f].name;
      report.Unreadable(folderPath, fault);
    }
  }
  return found;
}

}  // namespace veskor

// The volume of a disk image and the file services inside it, which the entry points make
// only once an image is met: built around the volume, as plain globals they would sit in
// the program file, their pages touched at every start of every run.
#pragma once

#include <optional>

#include "fat_files.hpp"
#include "fat_volume.hpp"

namespace veskor {

struct ImageObjects {
  FatVolume volume;
  FatFiles files{volume};
};

// The objects held in made, made at the first call; they live as long as it does.
inline ImageObjects& MadeOnce(std::optional<ImageObjects>& made) {
  if (!made) made.emplace();
  return *made;
}

}  // namespace veskor

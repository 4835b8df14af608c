// The host's side of the image wing on a real image file: what it tells on standard error
// after a run that met the image cut short under it.
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "driver/driver_file.hpp"
#include "driver_builder.hpp"
#include "fat_files.hpp"
#include "fat_image_builder.hpp"
#include "fat_volume.hpp"
#include "image/host_image.hpp"
#include "posix_disk.hpp"
#include "support/files.hpp"

namespace {

// What a report wrote to its stream.
std::string Written(FILE* stream) {
  rewind(stream);
  std::string text;
  for (int c = fgetc(stream); c != EOF; c = fgetc(stream)) text += static_cast<char>(c);
  return text;
}

// The image cut short while the list is up: the save is refused as the drive's error, and
// after the screen the run says that the image shrank, as the open says of a truncated one.
TEST(HostImage, AnImageCutShortUnderTheListIsToldAsShrunk) {
  const veskor::tools::BuiltDriver driver =
      veskor::tools::BuildDriver(veskor::tools::ClusteredSampleLayout());
  const veskor::tools::BuiltFatImage image = veskor::tools::BuildFatImage(
      veskor::tools::FatImageLayout{}, {{"NET/IPX.COM", driver.bytes}});
  veskor::testing::ScratchFolder dir;
  const std::string path = dir / "disk.img";
  veskor::testing::WriteBytes(path, image.bytes);

  veskor::PosixDisk disk;
  veskor::FatVolume volume;
  veskor::DiskSearch search;
  ASSERT_TRUE(veskor::OpenImageVolume(disk, path.c_str(), 0, false, volume, stderr, &search));
  auto files = std::make_unique<veskor::FatFiles>(volume);
  auto loaded = std::make_unique<veskor::DriverImage>();
  const veskor::FileName name("NET\\IPX.COM");
  ASSERT_FALSE(veskor::LoadImage(*files, name, *loaded).Failed());
  loaded->bytes.Set(static_cast<uint16_t>(driver.ChoiceOffset()), 2);

  ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(image.FileByteOffset("NET/IPX.COM", 0))), 0);
  const veskor::IoResult saved = veskor::SaveImage(*files, name, *loaded);
  EXPECT_EQ(saved.failedAt, veskor::FileStep::Open);
  EXPECT_EQ(saved.status, veskor::IoStatus::DriveNotReady);

  FILE* err = tmpfile();
  ASSERT_NE(err, nullptr);
  veskor::ReportImageRun(*files, disk, search, "disk.img", err);
  EXPECT_EQ(Written(err),
            "veskor: disk.img: the image shrank while VESKOR had it open (reading IPX.COM found "
            "its end; truncated?)\n");
  fclose(err);
}

}  // namespace

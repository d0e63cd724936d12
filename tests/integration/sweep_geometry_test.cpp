// The sweep's geometry detection on the damaged fixture images: which old boot sectors it finds
// (FAT32 at sector 0 or its backup at sector 6, NTFS at sector 0 or its backup in the last
// sector, each also 63 sectors later or earlier), the file-system code it gives the drive, and
// where the old volume starts (the manifest's region of the old volume).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "disk/drive_info.h"
#include "disk/drives.h"
#include "platform/volumes.h"
#include "support/fixture_manifest.h"
#include "support/shell_command.h"
#include "sweep/sweep_geometry_detection.h"

namespace kestory {
namespace {

struct GeometryCase {
  const char* image;
  const char* volume;  // the manifest region of the old volume
  bool fat_boot;       // a FAT boot sector (or the FAT32 backup) is found
  bool ntfs_boot;      // an NTFS boot sector (or its backup) is found
  uint8_t fs_type;     // FAT32 wins when both are found
};

const GeometryCase kCases[] = {
    {"ntfs_reformatted", "old", false, true, kFsNtfs},
    {"ntfs_reformatted_4k", "old", false, true, kFsNtfs},
    {"fat32_reformatted", "old", true, false, kFsFat32},
    {"fat32_zeroed", "old", true, false, kFsFat32},  // through the backup at sector 6
    {"fat32_as_ntfs", "old", false, true, kFsNtfs},  // mkntfs wrote over sector 6
    {"ntfs_as_fat32", "old", true, true, kFsFat32},  // the NTFS backup in the last sector
    {"shifted_partition", "vol", false, true, kFsNtfs},
    {"deleted_partition", "old2", true, false, kFsFat32},
    // A quick format of FAT12/16 writes the same geometry again.
    {"fat16_reformatted", "old", true, false, kFsFat},
    {"fat12_reformatted", "old", true, false, kFsFat},
};

std::string PrintCaseName(const ::testing::TestParamInfo<GeometryCase>& info) {
  return info.param.image;
}

void PrintTo(const GeometryCase& c, std::ostream* out) {
  *out << c.image;
}

class SweepGeometryTest : public ::testing::TestWithParam<GeometryCase> {
 protected:
  void TearDown() override {
    Drives.clear();
    platform::DetachAllImages();
  }
};

TEST_P(SweepGeometryTest, FindsTheOldBootSectorsAndTheOldVolumesStart) {
  const GeometryCase& c = GetParam();
  const std::string image = testing::FixturePath(std::string(c.image) + ".img");
  struct stat info {};
  if (stat(image.c_str(), &info) != 0)
    GTEST_SKIP() << image << " is missing (build the fixtures target)";
  const testing::Manifest manifest =
      testing::ReadManifest(testing::FixturePath(std::string(c.image) + ".manifest"));
  const testing::ManifestRegion* region = manifest.Region(c.volume);
  ASSERT_NE(region, nullptr) << "no region " << c.volume << " in the manifest";
  const uint32_t sector_bytes = manifest.sector_bytes;
  const int64_t offset = region->offset;

  platform::SetIncludeMachineDevices(false);
  ASSERT_TRUE(platform::AttachImage(image, sector_bytes));
  RefreshDrives();
  // The drive (volume, partition or unallocated area) that holds the old volume's first byte.
  int32_t index = -1;
  for (size_t i = 0; i < Drives.size(); ++i) {
    if (Drives[i].ExtentStart <= offset && offset < Drives[i].ExtentStart + Drives[i].ExtentLength)
      index = static_cast<int32_t>(i);
  }
  ASSERT_GE(index, 0) << "no drive holds byte " << offset;

  const DriveInfo& drive = Drives[index];
  const int64_t start_before = drive.StartOffset;
  DetectSweepGeometry(index);
  EXPECT_EQ(drive.Sweep.FatBootFound, c.fat_boot);
  EXPECT_EQ(drive.Sweep.NtfsBootFound, c.ntfs_boot);
  EXPECT_EQ(drive.FsType, c.fs_type);
  // StartOffset counts in the opened device: the volume or partition, or the disk of an area.
  EXPECT_EQ(drive.StartOffset - start_before, offset - drive.ExtentStart);
}

INSTANTIATE_TEST_SUITE_P(DamagedVolumes, SweepGeometryTest, ::testing::ValuesIn(kCases),
                         PrintCaseName);

}  // namespace
}  // namespace kestory

// The sweep geometry of boot sectors that real tools wrote: Windows-made NTFS boot sectors with
// 512-byte to 128 KiB clusters and a Windows-made FAT32 one (../shared/testdata), and volumes made
// with mkntfs -F and mkfs.fat -F 32 on plain image files, as users make them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "disk/drive_info.h"
#include "platform/device.h"
#include "support/recording_front_end.h"
#include "support/shell_command.h"
#include "sweep/sweep_geometry_detection.h"
#include "sweep/sweep_test_images.h"

namespace kestory {
namespace {

// The file is read whole in binary mode; a missing file yields an empty string, which the size
// check below reports.
std::string TestData(const std::string& path) {
  std::ifstream file(std::string(KESTORY_TESTDATA_DIR) + "/" + path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST(SweepGeometryOfWindowsBootSectors, ClusterSizesFrom512BytesTo128KiB) {
  // Without the test data the test returns early and passes.
  if (!testing::NeedTestData())
    return;
  struct Case {
    const char* file;
    uint32_t device_sector;
    bool fat32;
    uint32_t sectors_per_cluster;
  };
  // The expected sectors per cluster are the cluster size over the device sector: 512/512 = 1,
  // 4,096/512 = 8, 64 KiB/512 = 128, 128 KiB/512 = 256, and for the 4Kn sector 4,096/4,096 = 1;
  // the FAT32 case leaves it 0 and does not check it.
  const Case cases[] = {
      {"ntfs/dfir_ntfs/mft/512.boot", 512, false, 1},
      {"ntfs/dfir_ntfs/mft/4k.boot", 512, false, 8},
      {"ntfs/dfir_ntfs/mft/64k.boot", 512, false, 128},
      {"ntfs/dfir_ntfs/mft/128k.boot", 512, false, 256},
      {"ntfs/dfir_ntfs/mft/4kn.boot", 4096, false, 1},
      {"fat/dfir_ntfs/fragments/fat32_bs.bin", 512, true, 0},
  };
  for (const Case& c : cases) {
    const std::string boot = TestData(c.file);
    ASSERT_EQ(boot.size(), 512u) << c.file;
    std::string image(4 << 20, '\0');
    testing::Place(image, 0, boot);
    // The device is registered with the case's sector size, so the 4Kn boot sector is read from a
    // device of 4,096-byte sectors.
    platform::RegisterMemoryDevice("/test/windows-boot", image, c.device_sector);
    Drives = {testing::MemoryDrive("/test/windows-boot", 4 << 20)};
    DetectSweepGeometry(0);
    const SweepGeometry& geometry = Drives[0].Sweep;
    EXPECT_EQ(geometry.FatBootFound, c.fat32) << c.file;
    EXPECT_EQ(geometry.NtfsBootFound, !c.fat32) << c.file;
    EXPECT_EQ(Drives[0].FsType, c.fat32 ? kFsFat32 : kFsNtfs) << c.file;
    EXPECT_EQ(geometry.SectorBytes, c.device_sector) << c.file;
    if (!c.fat32) {
      EXPECT_EQ(geometry.NtfsSectorsPerCluster, c.sectors_per_cluster) << c.file;
      // The record size checked is 4,096 bytes on the 4Kn volume and 1,024 on the others.
      EXPECT_EQ(geometry.NtfsRecordBytes, c.device_sector == 4096 ? 4096 : 1024) << c.file;
    } else {
      EXPECT_GT(geometry.FatSectorsPerCluster, 0u);
      // The FAT32 data area begins after the reserved sectors and all copies of the table.
      EXPECT_EQ(geometry.FatDataStart,
                int64_t{geometry.FatReserved} + int64_t{geometry.FatCount} * geometry.FatSize);
    }
    // The total may not exceed the image's own sectors: 8,192 of 512 bytes, or 1,024 of 4,096
    // bytes.
    EXPECT_LE(geometry.TotalSectors, (4 << 20) / c.device_sector) << c.file;
    platform::UnregisterMemoryDevice("/test/windows-boot");
  }
  // Drives is global, so it is emptied to leave no drive for later tests.
  Drives.clear();
}

// mkntfs -F on an image file leaves sectors per track and heads 0; mkfs.fat -F 32 is FAT32.
TEST(SweepGeometryOfToolVolumes, MkntfsAndMkfsFatOnPlainImageFiles) {
  testing::TempDir folder;
  struct Case {
    const char* name;
    std::string command;
    bool fat32;
    int64_t total_sectors;
  };
  const std::string ntfs = folder.File("ntfs.img");
  const std::string fat = folder.File("fat32.img");
  // 64 MiB are 131,072 sectors; mkntfs gives the volume one sector fewer (131,071), while mkfs.fat
  // counts them all.
  const Case cases[] = {
      {"mkntfs", "truncate -s 64M " + ntfs + " && mkntfs -F -Q -q " + ntfs, false, 131071},
      {"mkfs.fat", "truncate -s 64M " + fat + " && mkfs.fat -F 32 " + fat + " >/dev/null", true,
       131072},
  };
  for (const Case& c : cases) {
    // This runs truncate, mkntfs and mkfs.fat through the shell, so the tools must be installed or
    // the test fails here.
    ASSERT_EQ(std::system(c.command.c_str()), 0) << c.name;
    Drives = {testing::MemoryDrive(c.fat32 ? fat : ntfs, 64 << 20)};
    DetectSweepGeometry(0);
    const SweepGeometry& geometry = Drives[0].Sweep;
    EXPECT_EQ(geometry.FatBootFound, c.fat32) << c.name;
    EXPECT_EQ(geometry.NtfsBootFound, !c.fat32) << c.name;
    EXPECT_EQ(geometry.TotalSectors, c.total_sectors) << c.name;
    // With the boot sector in sector 0 of the file, the start offset stays 0.
    EXPECT_EQ(Drives[0].StartOffset, 0) << c.name;
  }
  Drives.clear();
}

}  // namespace
}  // namespace kestory

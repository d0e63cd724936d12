// The sweep geometry from crafted FAT32 and NTFS boot sectors: which are found where, what the
// drive's offsets and FsType become, the defaults, and boot sectors with absurd values.
#include <gtest/gtest.h>

#include <string>

#include "disk/drive_info.h"
#include "fat/fat_test_image.h"
#include "platform/device.h"
#include "support/recording_front_end.h"
#include "sweep/sweep_device.h"
#include "sweep/sweep_geometry_detection.h"
#include "sweep/sweep_test_images.h"

namespace kestory {
namespace {

using testing::Fat32Boot;
using testing::FatImageBuilder;
using testing::MakeFat32Boot;
using testing::MakeNtfsBoot;
using testing::NtfsBoot;
using testing::Place;

constexpr char kDevice[] = "/test/sweep-geometry";
constexpr int64_t kImageBytes = 4 << 20;  // 8,192 sectors
constexpr int64_t kImageSectors = kImageBytes / 512;
// 0x7E00 bytes are 32,256, which is 63 sectors of 512 bytes.
constexpr int64_t kTrack = 0x7E00;

class SweepGeometryTest : public ::testing::Test {
 protected:
  // This is also called inside loops to unregister the device and clear Drives before the next
  // case registers it again.
  void TearDown() override {
    platform::UnregisterMemoryDevice(kDevice);
    Drives.clear();
  }

  // Registers the image and detects the geometry of a volume drive (or of the given drive).
  const DriveInfo& Detect(const std::string& image, DriveInfo drive) {
    platform::RegisterMemoryDevice(kDevice, image);
    Drives = {std::move(drive)};
    DetectSweepGeometry(0);
    // Detection must close the sweep device again before it returns.
    EXPECT_FALSE(SweepDeviceIsOpen());
    return Drives[0];
  }
  const DriveInfo& Detect(const std::string& image) {
    // The default drive spans the whole image from offset 0.
    return Detect(image, testing::MemoryDrive(kDevice, static_cast<int64_t>(image.size())));
  }
};

TEST_F(SweepGeometryTest, Fat32BootSectorGivesTheFatGeometryAndFsType2) {
  std::string image(kImageBytes, '\0');
  Place(image, 0, MakeFat32Boot({.total = 8000, .fat_size = 7}));
  const DriveInfo& drive = Detect(image);
  const SweepGeometry& geometry = drive.Sweep;
  EXPECT_TRUE(geometry.FatBootFound);
  EXPECT_FALSE(geometry.NtfsBootFound);
  EXPECT_EQ(drive.FsType, kFsFat32);
  EXPECT_EQ(geometry.SectorBytes, 512u);
  EXPECT_EQ(geometry.TotalSectors, 8000);  // the boot sector's total, below the device's
  EXPECT_EQ(geometry.FatSectorsPerCluster, 8u);
  // The cluster count is the device's 4 MiB over 4,096-byte clusters (8 × 512) = 1,024, not a
  // figure taken from the boot sector's total of 8,000.
  EXPECT_EQ(geometry.FatClusterCount, kImageBytes / 4096);
  EXPECT_EQ(geometry.FatReserved, 32);
  EXPECT_EQ(geometry.FatCount, 2);
  EXPECT_EQ(geometry.FatSize, 7u);
  EXPECT_EQ(geometry.FatDataStart, 2 * 7 + 32);
  EXPECT_EQ(geometry.FatRootCluster, 2u);
  // NTFS defaults.
  EXPECT_EQ(geometry.NtfsSectorsPerCluster, 8u);
  EXPECT_EQ(geometry.NtfsClusterTotal, 8000 / 8);
  EXPECT_EQ(geometry.NtfsRecordBytes, 1024);
}

// A quick format of a FAT12/16 volume writes its boot sector again with the same geometry: the
// tables, the fixed root directory after them, then cluster 2.
TEST_F(SweepGeometryTest, Fat12And16BootSectorsGiveTheirGeometryAndFsType1) {
  struct WidthCase {
    int width;
    int64_t clusters;
    uint32_t per_cluster;
  };
  // A FAT12 volume of 2,000 clusters of 2 sectors, and a FAT16 volume of 4,200 clusters of 1
  // sector.
  for (const WidthCase& c : {WidthCase{12, 2000, 2}, WidthCase{16, 4200, 1}}) {
    SCOPED_TRACE(c.width);
    FatImageBuilder image(c.width, c.clusters, c.per_cluster);
    std::string bytes = image.Image();
    bytes.resize(kImageBytes, '\0');  // the device is larger than the volume
    const DriveInfo& drive = Detect(bytes);
    const SweepGeometry& geometry = drive.Sweep;
    EXPECT_TRUE(geometry.FatBootFound);
    EXPECT_EQ(drive.FsType, kFsFat);
    EXPECT_EQ(geometry.FatBits, c.width);
    EXPECT_EQ(geometry.TotalSectors, image.TotalBytes() / 512);
    EXPECT_EQ(geometry.FatSectorsPerCluster, c.per_cluster);
    EXPECT_EQ(geometry.FatReserved, 1);
    EXPECT_EQ(geometry.FatCount, 2);
    EXPECT_EQ(geometry.FatSize * 512, image.TableOffset(1) - image.TableOffset(0));
    // FAT12/16 volumes have a fixed root directory instead of a root cluster, so the root cluster
    // is 0.
    EXPECT_EQ(geometry.FatRootCluster, 0u);
    // The root directory fills the FatRootSectors just before the data start.
    EXPECT_EQ((geometry.FatDataStart - geometry.FatRootSectors) * 512, image.RootOffset());
    EXPECT_EQ(geometry.FatDataStart * 512, image.ClusterOffset(2));
    // Cluster numbers start at 2, so the count is the volume's clusters plus 2.
    EXPECT_EQ(geometry.FatClusterCount, c.clusters + 2);
    TearDown();
  }
}

TEST_F(SweepGeometryTest, Fat12And16BootSectorFieldsThatRefuseIt) {
  struct FieldCase {
    const char* what;
    size_t offset;
    uint16_t value;
  };
  const FieldCase cases[] = {
      {"no root entries", 0x11, 0},
      {"no table size", 0x16, 0},
      {"no reserved sectors", 0x0E, 0},
      {"no tables", 0x10, 0},
      {"sectors per cluster 3", 0x0D, 3},
      {"bytes per sector 300", 0x0B, 300},
      {"total below the data area", 0x13, 20},
      {"no signature", 0x1FE, 0},
  };
  // A FAT16 volume of 6,000 clusters of 2 sectors; only its first 512 bytes are taken as the boot
  // sector.
  const std::string image = FatImageBuilder(16, 6000, 2).Image();
  const std::span<const uint8_t> intact(reinterpret_cast<const uint8_t*>(image.data()), 512);
  EXPECT_TRUE(Fat16BootSectorValid(intact));
  // A valid FAT16 boot sector is not taken as a FAT32 one.
  EXPECT_FALSE(Fat32BootSectorValid(intact));
  for (const FieldCase& c : cases) {
    std::vector<uint8_t> boot(intact.begin(), intact.end());
    boot[c.offset] = static_cast<uint8_t>(c.value);
    // Sectors per cluster (0x0D) and the table count (0x10) are single bytes; the other fields are
    // 16-bit little-endian, so their high byte is written too.
    if (c.offset != 0x0D && c.offset != 0x10)
      boot[c.offset + 1] = static_cast<uint8_t>(c.value >> 8);
    EXPECT_FALSE(Fat16BootSectorValid(boot)) << c.what;
  }
}

TEST_F(SweepGeometryTest, NtfsBootSectorWithoutSectorsPerTrackIsFound) {
  std::string image(kImageBytes, '\0');
  // Record byte 0xF6 is -10 as a signed byte, which means 2^10 = 1,024 bytes per record.
  Place(image, 0,
        MakeNtfsBoot({.cluster_byte = 4, .total = kImageSectors - 1, .record_byte = 0xF6}));
  const DriveInfo& drive = Detect(image);
  const SweepGeometry& geometry = drive.Sweep;
  EXPECT_TRUE(geometry.NtfsBootFound);
  EXPECT_FALSE(geometry.FatBootFound);
  EXPECT_EQ(drive.FsType, kFsNtfs);
  EXPECT_EQ(geometry.TotalSectors, kImageSectors - 1);
  EXPECT_EQ(geometry.NtfsSectorsPerCluster, 4u);
  // (8,192 - 1) / 4 = 2,047 clusters, rounded down.
  EXPECT_EQ(geometry.NtfsClusterTotal, (kImageSectors - 1) / 4);
  EXPECT_EQ(geometry.NtfsRecordBytes, 1024);
  // Below 66,601 sectors the FAT32 defaults give no cluster size.
  EXPECT_EQ(geometry.FatSectorsPerCluster, 0u);
}

TEST_F(SweepGeometryTest, NtfsClusterByteAbove0x80IsAPowerOfTwo) {
  std::string image(kImageBytes, '\0');
  // 0xF8: 2^8 = 256 sectors (128 KiB clusters); record size byte 1 then means one whole cluster,
  // too large for a record: the default stays.
  Place(image, 0, MakeNtfsBoot({.cluster_byte = 0xF8, .total = 8000, .record_byte = 1}));
  const SweepGeometry& geometry = Detect(image).Sweep;
  ASSERT_TRUE(geometry.NtfsBootFound);
  EXPECT_EQ(geometry.NtfsSectorsPerCluster, 256u);
  // 8,000 / 256 = 31 clusters, rounded down.
  EXPECT_EQ(geometry.NtfsClusterTotal, 8000 / 256);
  EXPECT_EQ(geometry.NtfsRecordBytes, 1024);
}

// A FAT32 volume reformatted as NTFS: sector 0 is NTFS, the FAT32 backup at 6 survived.
TEST_F(SweepGeometryTest, Fat32ReformattedAsNtfsSetsBothFlagsAndFat32Wins) {
  std::string image(kImageBytes, '\0');
  Place(image, 0, MakeNtfsBoot({.total = 7000}));
  // Sector 6 holds the FAT32 backup boot sector.
  Place(image, 6 * 512, MakeFat32Boot({.total = 8100, .fat_size = 9}));
  const DriveInfo& drive = Detect(image);
  EXPECT_TRUE(drive.Sweep.NtfsBootFound);
  EXPECT_TRUE(drive.Sweep.FatBootFound);
  // With both boot sectors found, FsType is set to FAT32.
  EXPECT_EQ(drive.FsType, kFsFat32);
  EXPECT_EQ(drive.Sweep.TotalSectors, 7000);  // the backup's total counts only without NTFS
  EXPECT_EQ(drive.Sweep.FatSize, 9u);
  // The NTFS cluster total uses NTFS's own count: 7,000 / 8 = 875.
  EXPECT_EQ(drive.Sweep.NtfsClusterTotal, 7000 / 8);
}

TEST_F(SweepGeometryTest, NtfsBackupInTheLastSectorAloneIsEnough) {
  std::string image(kImageBytes, '\0');
  // The backup sits in the image's last sector, 8,191, and the volume it closes has 8,191 sectors.
  Place(image, kImageBytes - 512, MakeNtfsBoot({.total = kImageSectors - 1}));
  const DriveInfo& drive = Detect(image);
  EXPECT_TRUE(drive.Sweep.NtfsBootFound);
  EXPECT_EQ(drive.FsType, kFsNtfs);
  EXPECT_EQ(drive.Sweep.TotalSectors, kImageSectors - 1);
  // A backup in the last sector of an 8,191-sector volume places that volume's start at 0.
  EXPECT_EQ(drive.StartOffset, 0);
}

// An unallocated area whose old partition began one track later, or earlier, than the area.
TEST_F(SweepGeometryTest, BootSectorOneTrackOffMovesTheStart) {
  // The area runs from 1 MiB to 3 MiB into the 4 MiB image.
  const int64_t area_start = 1 << 20;
  const int64_t area_end = kImageBytes - (1 << 20);
  struct Case {
    const char* name;
    int64_t boot_at;
    int64_t expected_start;
  };
  // In each case the boot sector lies 63 sectors after or before the area's start, and the start
  // moves onto it while the end stays put.
  for (const Case& c : {Case{"later", area_start + kTrack, area_start + kTrack},
                        Case{"earlier", area_start - kTrack, area_start - kTrack}}) {
    std::string image(kImageBytes, '\0');
    Place(image, c.boot_at, MakeNtfsBoot({.total = 2000}));
    const DriveInfo& drive = Detect(image, testing::AreaDrive(kDevice, area_start, area_end));
    EXPECT_TRUE(drive.Sweep.NtfsBootFound) << c.name;
    EXPECT_EQ(drive.StartOffset, c.expected_start) << c.name;
    EXPECT_EQ(drive.EndOffset, area_end) << c.name;
    EXPECT_EQ(drive.Sweep.TotalSectors, 2000) << c.name;
  }
  // A backup boot sector one track after the area's end moves the end as well.
  std::string image(kImageBytes, '\0');
  // The last sector of a volume that ends one track past the area's end holds the backup, and both
  // ends of the area move by one track.
  Place(image, area_end + kTrack - 512, MakeNtfsBoot({.total = 3000}));
  const DriveInfo& drive = Detect(image, testing::AreaDrive(kDevice, area_start, area_end));
  EXPECT_TRUE(drive.Sweep.NtfsBootFound);
  EXPECT_EQ(drive.StartOffset, area_start + kTrack);
  EXPECT_EQ(drive.EndOffset, area_end + kTrack);
}

TEST_F(SweepGeometryTest, NothingFoundGivesTheDefaultsOfTheWholeArea) {
  testing::TempDir folder;
  const std::string path = folder.File("blank.img");
  // 1,000,000 sectors of 512 bytes, written as a sparse file.
  const int64_t bytes = int64_t{1'000'000} * 512;
  testing::WriteSparseImage(path, bytes, {});
  DriveInfo volume = testing::MemoryDrive(path, bytes);
  volume.TotalBytes = bytes / 2;  // the current file system's figure: the sweep takes the area
  Drives = {volume};
  DetectSweepGeometry(0);
  const SweepGeometry& geometry = Drives[0].Sweep;
  EXPECT_FALSE(geometry.FatBootFound);
  EXPECT_FALSE(geometry.NtfsBootFound);
  EXPECT_EQ(Drives[0].FsType, kFsOther);
  EXPECT_EQ(geometry.TotalSectors, 1'000'000);
  EXPECT_EQ(geometry.NtfsSectorsPerCluster, 8u);
  // 1,000,000 / 8 = 125,000 clusters.
  EXPECT_EQ(geometry.NtfsClusterTotal, 125'000);
  EXPECT_EQ(geometry.NtfsRecordBytes, 1024);
  // With 1,000,000 sectors the FAT32 defaults give a cluster size, unlike the 8,192-sector image
  // further down.
  EXPECT_EQ(geometry.FatSectorsPerCluster, 8u);
  EXPECT_EQ(geometry.FatClusterCount, 125'000);
  EXPECT_EQ(geometry.FatReserved, 32);
  EXPECT_EQ(geometry.FatCount, 2);
  EXPECT_EQ(geometry.FatRootCluster, 2u);
  EXPECT_EQ(geometry.FatSize, 976u);       // (1,000,000 - 32 + 1,024) / 1,025
  EXPECT_EQ(geometry.FatDataStart, 2048);  // 2 x 976 + 8 + 32 = 1,992, raised to a power of 2
}

// A floppy or small card whose boot sector is gone: too small for FAT32, so the cluster size stays
// unknown (the directory starts met by the sweep tell it) and a cluster number is only bounded
// by the sector count; with an NTFS boot sector no FAT slot is looked for.
TEST_F(SweepGeometryTest, SmallAreaWithoutBootSectorBoundsClustersBySectors) {
  std::string image(kImageBytes, '\0');
  // The 8,192 blank sectors fall below the size where FAT32 defaults apply, so there is no cluster
  // size and no table size, and the cluster count is bounded by the 8,192 sectors.
  const SweepGeometry& blank = Detect(image).Sweep;
  EXPECT_FALSE(blank.FatBootFound);
  EXPECT_EQ(blank.FatSectorsPerCluster, 0u);
  EXPECT_EQ(blank.FatClusterCount, kImageSectors);
  EXPECT_EQ(blank.FatSize, 0u);
  // The device is unregistered before it is registered again with the NTFS image; blank refers to
  // the cleared drive and is not read after this.
  TearDown();
  Place(image, 0, MakeNtfsBoot({.total = kImageSectors - 1}));
  const SweepGeometry& ntfs = Detect(image).Sweep;
  EXPECT_TRUE(ntfs.NtfsBootFound);
  // Once an NTFS boot sector is found, no FAT cluster count is set.
  EXPECT_EQ(ntfs.FatClusterCount, 0);
}

// An image file attached without a sector size: an NTFS volume with 4 KiB sectors says its own.
TEST_F(SweepGeometryTest, ImageFileTakesTheSectorSizeItsBootSectorStates) {
  testing::TempDir folder;
  const std::string path = folder.File("ntfs4k.img");
  std::string boot = MakeNtfsBoot({.bytes_per_sector = 4096, .cluster_byte = 1, .total = 1023});
  // The boot sector is padded to one whole 4,096-byte sector.
  boot.resize(4096, '\0');
  testing::WriteSparseImage(path, 4 << 20, {{0, boot}});
  // The drive is given no sector size, so the 4,096 checked below can only come from the boot
  // sector.
  Drives = {testing::MemoryDrive(path, 4 << 20)};
  DetectSweepGeometry(0);
  EXPECT_TRUE(Drives[0].Sweep.NtfsBootFound);
  EXPECT_EQ(Drives[0].Sweep.SectorBytes, 4096u);
  EXPECT_EQ(Drives[0].Sweep.TotalSectors, 1023);
  // With 1 sector per cluster, the cluster total equals the 1,023 sectors.
  EXPECT_EQ(Drives[0].Sweep.NtfsClusterTotal, 1023);
}

TEST_F(SweepGeometryTest, AbsurdValuesStayInsideTheArea) {
  struct Case {
    const char* name;
    std::string boot;
  };
  // Every field is set to its largest value, so products such as the table count times the table
  // size overflow 32 bits.
  Fat32Boot huge_fat{.sectors_per_cluster = 128,
                     .fat_count = 255,
                     .total = 0xFFFFFFFF,
                     .fat_size = 0xFFFFFFFF,
                     .root_cluster = 0xFFFFFFFF};
  Fat32Boot zero_total_fat{.sectors_per_cluster = 1, .total = 0};
  const Case cases[] = {
      {"huge fat32", MakeFat32Boot(huge_fat)},
      {"fat32 without total", MakeFat32Boot(zero_total_fat)},
      {"huge ntfs",
       MakeNtfsBoot({.cluster_byte = 0xFF, .total = ~uint64_t{0}, .record_byte = 0x7F})},
      {"ntfs without total", MakeNtfsBoot({.cluster_byte = 1, .total = 0, .record_byte = 0x80})},
      {"ntfs cluster shift too large", MakeNtfsBoot({.cluster_byte = 0x81, .total = 100})},
  };
  for (const Case& c : cases) {
    std::string image(kImageBytes, '\0');
    Place(image, 0, c.boot);
    const DriveInfo& drive = Detect(image);
    const SweepGeometry& geometry = drive.Sweep;
    // In every case the sector count stays between 1 and the image's 8,192 sectors, and the record
    // size stays within 256 to 65,536 bytes.
    EXPECT_GT(geometry.TotalSectors, 0) << c.name;
    EXPECT_LE(geometry.TotalSectors, kImageSectors) << c.name;
    EXPECT_LE(geometry.FatClusterCount, kImageBytes / 512) << c.name;
    EXPECT_GE(geometry.NtfsRecordBytes, 256) << c.name;
    EXPECT_LE(geometry.NtfsRecordBytes, 65536) << c.name;
  }
}

TEST_F(SweepGeometryTest, OffsetsOutsideTheDeviceLeaveNothingToSweep) {
  std::string image(kImageBytes, '\0');
  Place(image, 0, MakeNtfsBoot({.total = 100}));
  for (auto [start, end] : {std::pair<int64_t, int64_t>{kImageBytes * 2, kImageBytes * 3},
                            std::pair<int64_t, int64_t>{4096, 1024}}) {
    const DriveInfo& drive = Detect(image, testing::AreaDrive(kDevice, start, end));
    EXPECT_EQ(drive.Sweep.TotalSectors, 0);
    EXPECT_FALSE(drive.Sweep.NtfsBootFound);
  }
}

TEST_F(SweepGeometryTest, AnUnopenableDeviceKeepsTheFields) {
  Drives = {testing::MemoryDrive("/test/no-such-device", 0)};
  Drives[0].Sweep.TotalSectors = 77;
  Drives[0].Sweep.FatBootFound = true;
  // The found flags are cleared even when the device cannot be opened, while TotalSectors keeps
  // its earlier 77.
  DetectSweepGeometry(0);
  EXPECT_EQ(Drives[0].Sweep.TotalSectors, 77);
  EXPECT_FALSE(Drives[0].Sweep.FatBootFound);
  DetectSweepGeometry(5);  // no such drive: nothing happens
}

TEST(BootSectorChecks, Fat32AndNtfsRules) {
  const std::string fat = MakeFat32Boot({.total = 1000});
  const std::string ntfs = MakeNtfsBoot({.total = 1000});
  auto bytes = [](const std::string& s) {
    return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(s.data()), s.size());
  };
  EXPECT_TRUE(Fat32BootSectorValid(bytes(fat)));
  EXPECT_FALSE(NtfsLikeBootSector(bytes(fat)));
  EXPECT_TRUE(NtfsLikeBootSector(bytes(ntfs)));
  EXPECT_FALSE(Fat32BootSectorValid(bytes(ntfs)));
  // 16 sectors of 4,096 bytes make a 64 KiB cluster, which is still accepted.
  EXPECT_TRUE(Fat32BootSectorValid(
      bytes(MakeFat32Boot({.bytes_per_sector = 4096, .sectors_per_cluster = 16}))));

  struct Change {
    const char* name;
    size_t offset;
    uint64_t value;
    size_t width;
  };
  for (const Change& c :
       {Change{"bytes per sector 256", 0x0B, 256, 2},
        Change{"cluster not a power of 2", 0x0D, 3, 1},
        Change{"cluster above 64 KiB", 0x0D, 128, 1},  // with 1,024-byte sectors
        Change{"root entries", 0x11, 512, 2}, Change{"16-bit FAT size", 0x16, 9, 2},
        Change{"no reserved sectors", 0x0E, 0, 2}, Change{"no signature", 0x1FE, 0, 2}}) {
    // The base sector has 1,024-byte sectors, so 128 sectors per cluster make 128 KiB, above the
    // 64 KiB limit.
    std::string sector = MakeFat32Boot({.bytes_per_sector = 1024, .total = 1000});
    testing::PutLe(sector, c.offset, c.value, c.width);
    EXPECT_FALSE(Fat32BootSectorValid(bytes(sector))) << c.name;
  }
  for (const Change& c :
       {Change{"no cluster size", 0x0D, 0, 1}, Change{"reserved sectors", 0x0E, 1, 2},
        Change{"FAT count", 0x10, 2, 1}, Change{"16-bit total", 0x13, 9, 2},
        Change{"32-bit total", 0x20, 9, 4}, Change{"no signature", 0x1FE, 0x55AA, 2}}) {
    // An NTFS-like sector needs a nonzero cluster size, and zeros in the reserved-sector,
    // table-count and both total fields.
    std::string sector = ntfs;
    // Writing 0x55AA little-endian puts the two signature bytes in the wrong order.
    testing::PutLe(sector, c.offset, c.value, c.width);
    EXPECT_FALSE(NtfsLikeBootSector(bytes(sector))) << c.name;
  }
  // A sector cut to 100 bytes is refused by both checks.
  EXPECT_FALSE(Fat32BootSectorValid(bytes(fat.substr(0, 100))));
  EXPECT_FALSE(NtfsLikeBootSector(bytes(ntfs.substr(0, 100))));
}

}  // namespace
}  // namespace kestory

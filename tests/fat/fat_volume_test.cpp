// The FAT volume layer: boot-sector verification, entry widths and values, the two-copy read
// policy of the allocation table, the 12-bit table reads, and the entry dates.
#include <gtest/gtest.h>

#include "catalogue/scan_session.h"
#include "disk/drives.h"
#include "fat/fat_boot_sector.h"
#include "fat/fat_dates.h"
#include "fat/fat_table.h"
#include "fat/fat_volume.h"
#include "fat_test_image.h"
#include "support/recording_front_end.h"

namespace kestory {
namespace {

using testing::FatImageBuilder;
using testing::PutLe;

// Each verification case changes one field of this sector: 512 bytes per sector at 11, 8 sectors
// per cluster at 13, one reserved sector at 14, two tables at 16 and the 0xAA55 signature at 510,
// with every other byte zero.
std::vector<uint8_t> GoodBootSector() {
  std::vector<uint8_t> boot(512, 0);
  PutLe(boot, 11, 512, 2);
  boot[13] = 8;
  PutLe(boot, 14, 1, 2);
  boot[16] = 2;
  PutLe(boot, 510, 0xAA55, 2);
  return boot;
}

// Each case starts from a fresh good sector and writes one little-endian value of the given width,
// so exactly one field differs from the accepted sector.
TEST(FatBootSectorTest, VerificationChecksEachField) {
  struct Case {
    const char* what;
    size_t offset;
    uint64_t value;
    size_t width;
    bool passes;
  };
  const Case cases[] = {
      {"as made", 13, 8, 1, true},
      {"64 sectors of 512 (32 KiB clusters)", 13, 64, 1, true},
      {"128 sectors of 512 (64 KiB clusters)", 13, 128, 1, true},
      {"2559 bytes per sector", 11, 2559, 2, true},
      {"2048-byte sectors, 32 per cluster (64 KiB)", 11, 2048, 2, true},
      {"bytes per sector 0", 11, 0, 2, false},
      {"bytes per sector 511", 11, 511, 2, false},
      {"4096-byte sectors (4Kn disks)", 11, 4096, 2, true},
      {"8192-byte sectors", 11, 8192, 2, false},
      {"2560 bytes per sector", 11, 2560, 2, false},
      {"sectors per cluster 0", 13, 0, 1, false},
      {"sectors per cluster 3", 13, 3, 1, false},
      {"reserved sectors 0", 14, 0, 2, false},
      {"no signature", 510, 0, 2, false},
  };
  // SCOPED_TRACE puts the case's text into any failure message, so a failing row can be found in
  // the table.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> boot = GoodBootSector();
    PutLe(boot, c.offset, c.value, c.width);
    EXPECT_EQ(VerifyFatBootSector(boot), c.passes);
  }
  // Clusters above 64 KiB, up to 128 sectors of 4096 bytes (512 KiB), as mkfs.fat -S 4096 -s 128
  // makes them.
  std::vector<uint8_t> boot = GoodBootSector();
  // 4096 bytes times 128 sectors gives 512 KiB clusters, beyond the 64 KiB that the table's cases
  // reach.
  PutLe(boot, 11, 4096, 2);
  boot[13] = 128;
  EXPECT_TRUE(VerifyFatBootSector(boot));
  // The span is one byte short of a sector, which drops the second signature byte at 511, so the
  // verifier must refuse it.
  EXPECT_FALSE(VerifyFatBootSector(std::span<const uint8_t>(GoodBootSector()).first(511)));
}

// Worked numbers: with 6 reserved sectors, copy 0 of the table starts at 6 and copy 1 at 6+9=15.
// The root follows both copies at 24, its 14 sectors put data at 38, and cluster 3 is one 8-sector
// cluster past cluster 2.
TEST(FatBootSectorTest, GeometryOfBothLayouts) {
  std::vector<uint8_t> boot = GoodBootSector();
  PutLe(boot, 14, 6, 2);    // reserved
  PutLe(boot, 17, 224, 2);  // root entries: 7168 bytes = 14 sectors
  PutLe(boot, 22, 9, 2);    // 16-bit table size
  const FatGeometry small = ReadFatGeometry(boot);
  EXPECT_EQ(small.SectorsPerTable, 9u);
  EXPECT_EQ(small.TableStartSector(1), 15);
  EXPECT_EQ(small.RootDirectoryStartSector(), 24);
  EXPECT_EQ(small.DataStartSector(false), 38);
  EXPECT_EQ(small.ClusterOffset(3, false), (38 + 8) * 512);

  // Once the 16-bit table size is zero, the 32-bit size at 36 and the root cluster at 44 apply,
  // and data starts right after the two tables with no fixed root: 6+2*1000.
  PutLe(boot, 22, 0, 2);
  PutLe(boot, 36, 1000, 4);
  PutLe(boot, 44, 7, 4);
  const FatGeometry large = ReadFatGeometry(boot);
  EXPECT_EQ(large.SectorsPerTable, 1000u);
  EXPECT_EQ(large.RootCluster, 7u);
  EXPECT_EQ(large.DataStartSector(true), 6 + 2 * 1000);
}

// 4086 clusters is the last count read as 12-bit under kFsFat, and 4087 gives 16-bit. The FAT32,
// NTFS and other codes give 32 whatever the count.
TEST(FatTableTest, WidthFollowsFileSystemCodeAndClusterCount) {
  struct Case {
    uint8_t fs_type;
    int64_t clusters;
    int32_t width;
  };
  for (const Case& c : {Case{kFsFat, 4086, 12}, Case{kFsFat, 4087, 16}, Case{kFsFat, 0, 12},
                        Case{kFsFat32, 100, 32}, Case{kFsNtfs, 100, 32}, Case{kFsOther, 10, 32}}) {
    SCOPED_TRACE(c.clusters);
    EXPECT_EQ(FatWidthFor(c.fs_type, c.clusters), c.width);
  }
}

// The rows pin the edge between a next link and a chain end for each width. A value that names its
// own cluster is also taken as a chain end.
TEST(FatTableTest, ValueClasses) {
  struct Case {
    uint32_t value;
    int32_t width;
    int64_t cluster;
    FatLink link;
  };
  const Case cases[] = {
      {0, 12, 5, FatLink::Free},
      {0xFEF, 12, 5, FatLink::Next},
      {0xFF0, 12, 5, FatLink::ChainEnd},
      {0xFFF0, 16, 5, FatLink::ChainEnd},
      {0xFFEF, 16, 5, FatLink::Next},
      {0x0FFFFFEF, 32, 5, FatLink::Next},
      {0x0FFFFFF0, 32, 5, FatLink::ChainEnd},
      // The top four bits of a FAT32 value are not cleared: any of them makes a chain end.
      {0x10000006, 32, 5, FatLink::ChainEnd},
      {0x80000000, 32, 5, FatLink::ChainEnd},
      {5, 16, 5, FatLink::ChainEnd},  // self-reference
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(ClassifyFatValue(c.value, c.cluster, c.width), c.link);
  }
}

// The drive table and the secondary-table choice are globals, so each test starts from one drive
// 'f', with the primary copy in force, and TearDown clears them again.
class FatVolumeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallFrontEnd(&front_end_);
    SecondaryFatChosen = false;
    Drives.assign(1, DriveInfo{});
    Drives[0].Letter = 'f';
    CurrentDrive = 0;
  }
  void TearDown() override {
    SecondaryFatChosen = false;
    Drives.clear();
    InstallFrontEnd(nullptr);
  }
  // The volume reads a copy of the builder's bytes made by Image(), so later edits to the builder
  // need a fresh Open. EXPECT rather than ASSERT lets the volume be returned even when opening
  // fails.
  std::unique_ptr<FatVolume> Open(const FatImageBuilder& image, uint8_t fs_type) {
    Drives[0].FsType = fs_type;
    Drives[0].TotalBytes = image.TotalBytes();
    auto volume = std::make_unique<FatVolume>(Drives[0], MemoryDeviceOpener(image.Image()));
    EXPECT_EQ(volume->Open(), FatVolume::OpenResult::Ready);
    return volume;
  }

  testing::RecordingFrontEnd front_end_;
};

// Both copies hold 10→11→12→end. Copy 1 then changes 11 to 40, and copy 0 alone gains 30→31, so
// ReadFatEntry gives 40 and 0 where the copies differ, while ReadFatEntryFromCopy(0) still gives
// the primary's 12 and 31.
TEST_F(FatVolumeTest, DifferingCopiesGiveTheSecondaryValueUntilChosenForGood) {
  for (int width : {12, 32}) {
    SCOPED_TRACE(width);
    FatImageBuilder image(width, 200);
    image.Chain({10, 11, 12});
    image.SetFat(11, 40, 1);  // the secondary copy disagrees at cluster 11
    image.SetFat(30, 31, 0);  // and the primary alone has a value at cluster 30
    auto volume = Open(image, width == 12 ? kFsFat : kFsFat32);
    EXPECT_EQ(volume->Width(), width);
    EXPECT_EQ(volume->ReadFatEntry(10), 11u);
    EXPECT_EQ(volume->ReadFatEntry(11), 40u);
    EXPECT_EQ(volume->ReadFatEntry(30), 0u);
    EXPECT_EQ(volume->ReadFatEntryFromCopy(0, 11), 12u);
    EXPECT_EQ(volume->ReadFatEntryFromCopy(0, 30), 31u);

    // After the choice only the secondary copy counts, also where the copies agree.
    image.SetFat(10, 99, 1);
    // The edit to cluster 10 was made after the first Open, so a new volume is opened to see it.
    auto chosen = Open(image, width == 12 ? kFsFat : kFsFat32);
    ChooseSecondaryFat();
    EXPECT_EQ(chosen->ReadFatEntry(10), 99u);
    // With the flag cleared, cluster 10 still differs between the copies (99 against 11), so the
    // rule for differing copies still gives the secondary's value.
    SecondaryFatChosen = false;
    EXPECT_EQ(chosen->ReadFatEntry(10), 99u);  // they differ: the secondary wins anyway
    // Cluster 12 agrees in both copies, so it reads as the end-of-chain mark for the width.
    EXPECT_EQ(chosen->ReadFatEntry(12), image.EndOfChain());
  }
}

// With one table and 100 clusters the table fills a single sector, so TableOffset(1) is 1024, the
// start of cluster 2. Noise there must not be read as a table even after ChooseSecondaryFat.
TEST_F(FatVolumeTest, SingleTableIsTheOnlyOneRead) {
  FatImageBuilder image(32, 100, 1, 1);
  image.Chain({5, 6});
  // What would be a secondary copy is the first data cluster here: fill it with noise.
  image.Put(image.TableOffset(1), std::vector<uint8_t>(512, 0x77));
  auto volume = Open(image, kFsFat32);
  ChooseSecondaryFat();
  EXPECT_EQ(volume->ReadFatEntry(5), 6u);
  EXPECT_EQ(volume->ReadFatEntry(6), 0x0FFFFFFFu);
  EXPECT_EQ(volume->ReadFatEntry(7), 0u);
}

// 12-bit entries share 3 bytes per pair. An even cluster takes the low 12 bits of the 16-bit word
// at n*3/2, and an odd one the high 12 bits: cluster 2 sits at byte 3, cluster 3 at byte 4, and
// 298/299 at 447/448.
TEST_F(FatVolumeTest, TwelveBitEntriesOddAndEvenAndOutsideTheTable) {
  FatImageBuilder image(12, 300);
  image.SetFat(2, 0xABC);
  image.SetFat(3, 0x123);
  image.SetFat(298, 0xFF7);
  image.SetFat(299, 0x456);
  auto volume = Open(image, kFsFat);
  EXPECT_EQ(volume->ReadFatEntry(2), 0xABCu);
  EXPECT_EQ(volume->ReadFatEntry(3), 0x123u);
  EXPECT_EQ(volume->ReadFatEntry(298), 0xFF7u);
  EXPECT_EQ(volume->ReadFatEntry(299), 0x456u);
  // Cluster numbers past the table or below zero read as 0 rather than failing.
  EXPECT_EQ(volume->ReadFatEntry(1'000'000), 0u);
  EXPECT_EQ(volume->ReadFatEntry(-1), 0u);
}

TEST_F(FatVolumeTest, ClustersAreBoundedByTheDriveSizeAndTheDevice) {
  FatImageBuilder image(32, 100);
  Drives[0].FsType = kFsFat32;
  // The drive reports more than the device holds: the device bounds the clusters.
  Drives[0].TotalBytes = image.TotalBytes() * 4;
  FatVolume larger(Drives[0], MemoryDeviceOpener(image.Image()));
  ASSERT_EQ(larger.Open(), FatVolume::OpenResult::Ready);
  // The limit is one past the last data cluster: the 100 clusters are numbered 2 to 101, so the
  // limit is 102, and cluster 1 is not a data cluster.
  EXPECT_EQ(larger.ClusterLimit(), 102);
  EXPECT_TRUE(larger.IsDataCluster(101));
  EXPECT_FALSE(larger.IsDataCluster(102));
  EXPECT_FALSE(larger.IsDataCluster(1));
  // A drive reports its data clusters, numbered 2 .. N+1: exactly the volume's 100 clusters
  // reach 101, and a drive that reports fewer bounds them to its own count.
  Drives[0].TotalBytes = 100 * 512;
  FatVolume exact(Drives[0], MemoryDeviceOpener(image.Image()));
  ASSERT_EQ(exact.Open(), FatVolume::OpenResult::Ready);
  EXPECT_EQ(exact.ClusterLimit(), 102);
  EXPECT_TRUE(exact.IsDataCluster(101));
  Drives[0].TotalBytes = 50 * 512;
  FatVolume smaller(Drives[0], MemoryDeviceOpener(image.Image()));
  ASSERT_EQ(smaller.Open(), FatVolume::OpenResult::Ready);
  EXPECT_EQ(smaller.DriveClusterCount(), 50);
  // A drive reporting 50 clusters of 512 bytes caps the volume at clusters 2 to 51.
  EXPECT_EQ(smaller.ClusterLimit(), 52);
}

// The three inputs are a boot sector with the first signature byte cleared, an empty device and a
// device of 300 bytes, less than a sector. None of them may reach Ready.
TEST_F(FatVolumeTest, UnreadableOrForeignBootSectorsAreRefused) {
  FatImageBuilder image(32, 20);
  std::string no_signature = image.Image();
  no_signature[510] = 0;
  Drives[0].FsType = kFsFat32;
  Drives[0].TotalBytes = image.TotalBytes();
  for (const std::string& bytes : {no_signature, std::string(), image.Image().substr(0, 300)}) {
    FatVolume volume(Drives[0], MemoryDeviceOpener(bytes));
    EXPECT_NE(volume.Open(), FatVolume::OpenResult::Ready);
  }
}

// The values count days, with 2020-01-01 as 43831 and the time as a fraction of a day: 12:00 adds
// 0.5, and 2020-02-29 is 43831+31+28=43890. An invalid date gives 0, and an invalid time leaves
// the date alone.
TEST(FatDatesTest, DatesAndTimes) {
  using testing::FatDate;
  using testing::FatTime;
  // 2020-01-01 is day 43831 of the date-time scale.
  struct Case {
    uint16_t date;
    uint16_t time;
    double value;
  };
  const Case cases[] = {
      {FatDate(2020, 1, 1), 0, 43831.0},
      {FatDate(2020, 1, 1), FatTime(12, 0, 0), 43831.5},
      {FatDate(2020, 1, 1), FatTime(6, 30, 58), 43831.0 + (6 * 3600 + 30 * 60 + 58) / 86400.0},
      {FatDate(2020, 2, 29), 0, 43890.0},
      {FatDate(2021, 2, 29), 0, 0},  // past the month's end
      {FatDate(2020, 13, 1), 0, 0},
      {FatDate(2020, 0, 1), 0, 0},
      {FatDate(2020, 1, 0), 0, 0},
      {FatDate(2051, 1, 1), 0, 0},  // year offset 71
      {0, FatTime(12, 0, 0), 0},
      {FatDate(2020, 1, 1), 0xC000, 43831.0},                  // hour 24: midnight
      {FatDate(2020, 1, 1), FatTime(12, 60, 0), 43831.0},      // minute 60
      {FatDate(2020, 1, 1), FatTime(12, 0, 0) | 30, 43831.0},  // seconds field 30
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.date) + " " + ::testing::PrintToString(c.time));
    // A tolerance of 1e-9 day allows for rounding in the fraction of a day.
    EXPECT_NEAR(FatDateTime(c.date, c.time), c.value, 1e-9);
  }
}

}  // namespace
}  // namespace kestory

// The allocation-table lookups of swept FAT files: which table's entry gives the next cluster, the
// in-memory table copies, and the status of deleted files.
#include <gtest/gtest.h>

#include <optional>

#include "sweep/fat_copy_cache.h"
#include "sweep/sweep_device.h"
#include "sweep/sweep_geometry_detection.h"
#include "sweep/swept_fat_table.h"
#include "swept_fat_test_drive.h"

namespace kestory {
namespace {

using testing::FatImageBuilder;

constexpr uint32_t kCluster = 20;

struct NextCase {
  const char* what;
  std::optional<uint32_t> first;  // none: the first table has no such entry
  uint32_t second;
  bool deleted;
  uint32_t expected;
};

class SweptFatTableTest : public ::testing::Test {
 protected:
  // A FAT32 volume of 64 clusters; entry kCluster set per table.
  static FatImageBuilder Image(uint32_t first, uint32_t second) {
    FatImageBuilder image(32, 64);
    image.SetFat(kCluster, first, 0);
    image.SetFat(kCluster, second, 1);
    return image;
  }
  static uint32_t Next(const FatImageBuilder& image, bool deleted,
                       void (*change)(SweepGeometry&) = nullptr, bool secondary = false) {
    SweepGeometry geometry = testing::GeometryOf(image);
    if (change != nullptr)
      change(geometry);
    testing::SweptFatDrive drive(image.Image(), geometry);
    SecondaryFatChosen = secondary;
    EXPECT_TRUE(OpenSweepDevice(drive.drive(), SweepAccess::Random));
    return SweepFatNext(kCluster, deleted);
  }
};

TEST_F(SweptFatTableTest, NextClusterFromTheTwoTables) {
  const std::vector<NextCase> cases = {
      {"equal", 7, 7, false, 7},
      {"equal, deleted", 7, 7, true, 7},
      {"both free", 0, 0, true, 0},
      {"first free, live", 0, 9, false, 9},
      {"first free, deleted", 0, 9, true, 0},
      {"second free, live", 5, 0, false, 0},
      {"second free, deleted", 5, 0, true, 0},
      {"differ: the second wins", 5, 9, false, 9},
      {"differ, deleted", 5, 9, true, 9},
      {"end mark in both", 0x0FFFFFFF, 0x0FFFFFFF, false, 0x0FFFFFFF},
      {"reserved top bits are no part of the number", 0xF0000006, 0x00000006, true, 6},
  };
  for (const NextCase& c : cases)
    EXPECT_EQ(Next(Image(*c.first, c.second), c.deleted), c.expected) << c.what;
}

TEST_F(SweptFatTableTest, NextClusterOtherGeometries) {
  const FatImageBuilder image = Image(5, 9);
  // Without a boot sector the file is taken as contiguous.
  EXPECT_EQ(Next(image, false, [](SweepGeometry& g) { g.FatBootFound = false; }), kCluster + 1);
  // One table: its entry.
  EXPECT_EQ(Next(image, false, [](SweepGeometry& g) { g.FatCount = 1; }), 5u);
  // A cluster whose entry lies past the table's size has none.
  EXPECT_EQ(Next(image, false, [](SweepGeometry& g) { g.FatSize = 0; }), 0u);
  // The secondary table chosen: always its entry.
  EXPECT_EQ(Next(Image(5, 0), false, nullptr, true), 0u);
  EXPECT_EQ(Next(Image(0, 9), true, nullptr, true), 9u);
  EXPECT_EQ(Next(Image(5, 9), false, nullptr, true), 9u);
}

TEST_F(SweptFatTableTest, TableCopiesAnswerWithoutTheDevice) {
  const FatImageBuilder image = Image(11, 11);
  testing::SweptFatDrive drive(image.Image(), testing::GeometryOf(image));
  ASSERT_TRUE(OpenSweepDevice(drive.drive(), SweepAccess::Sequential));
  LoadFatCopyCache(drive.drive());
  EXPECT_EQ(CachedFatEntry(0, kCluster), 11u);
  EXPECT_EQ(CachedFatEntry(1, kCluster), 11u);
  EXPECT_EQ(CachedFatEntry(0, 512 / 4), std::nullopt);  // past the copy
  CloseSweepDevice();
  EXPECT_EQ(SweepFatNext(kCluster, false), 11u);

  // A copy that cannot be read whole is dropped; a second table past the device's end.
  ASSERT_TRUE(OpenSweepDevice(drive.drive(), SweepAccess::Sequential));
  drive.drive().Sweep.FatReserved = static_cast<uint16_t>(image.TotalBytes() / 512 - 1);
  LoadFatCopyCache(drive.drive());
  EXPECT_TRUE(CachedFatEntry(0, 0).has_value());
  EXPECT_EQ(CachedFatEntry(1, 0), std::nullopt);
  DropFatCopyCache();
  EXPECT_EQ(CachedFatEntry(0, 0), std::nullopt);
}

class SweptFatStatusTest : public ::testing::Test {
 protected:
  FatImageBuilder image_{32, 64};
};

TEST_F(SweptFatStatusTest, DeletedFileRatedByItsFreeClusters) {
  // Clusters 10..13 of a deleted 4-cluster file: 11's entry is 40 in both tables (another file's
  // chain runs through it), 13's is an end mark (a live one-cluster file sits there now).
  image_.SetFat(11, 40);
  image_.SetFat(13, 0x0FFFFFFF);
  testing::SweptFatDrive drive(image_.Image(), testing::GeometryOf(image_));
  ASSERT_TRUE(OpenSweepDevice(drive.drive(), SweepAccess::Random));
  EXPECT_EQ(SweepFatStatus(10, true, 4 * 512), 50);
  EXPECT_EQ(SweepFatStatus(10, true, 3 * 512 + 1), 50);
  EXPECT_EQ(SweepFatStatus(12, true, 2 * 512), 50);
  EXPECT_EQ(SweepFatStatus(14, true, 2 * 512), 100);
  EXPECT_EQ(SweepFatStatus(10, false, 4 * 512), 100);  // not deleted
  EXPECT_EQ(SweepFatStatus(10, true, 0), 100);
  // A file said to run far past the volume's end: the count stops at the last cluster.
  EXPECT_EQ(SweepFatStatus(60, true, int64_t{1} << 40), 0);
  StopRequested = true;
  EXPECT_EQ(SweepFatStatus(12, true, 2 * 512), 0);
}

// A deleted photo whose clusters now hold live one-cluster files (each a lone end mark) and a bad
// cluster: none of those clusters is the photo's any more.
TEST_F(SweptFatStatusTest, EndAndBadClusterMarksAreInUse) {
  struct MarkCase {
    const char* what;
    uint32_t value;
    int32_t status;
  };
  const MarkCase cases[] = {
      {"all free", 0, 100},
      {"end marks", 0x0FFFFFFF, 0},
      {"lowest end mark", 0x0FFFFFF8, 0},
      {"bad cluster", 0x0FFFFFF7, 0},
  };
  for (const MarkCase& c : cases) {
    FatImageBuilder image(32, 64);
    for (int64_t k = 20; k < 24; ++k)
      image.SetFat(k, c.value);
    testing::SweptFatDrive drive(image.Image(), testing::GeometryOf(image));
    ASSERT_TRUE(OpenSweepDevice(drive.drive(), SweepAccess::Random));
    EXPECT_EQ(SweepFatStatus(20, true, 4 * 512), c.status) << c.what;
  }
}

TEST_F(SweptFatStatusTest, OneTableFreeCountsAsFreeForADeletedFile) {
  image_.SetFat(11, 40, 1);
  testing::SweptFatDrive drive(image_.Image(), testing::GeometryOf(image_));
  ASSERT_TRUE(OpenSweepDevice(drive.drive(), SweepAccess::Random));
  EXPECT_EQ(SweepFatStatus(10, true, 4 * 512), 100);
}

// FAT12 and FAT16 tables as a boot sector of each width describes them: entries read in their
// width (FAT12's packed in a byte and a half), their end and bad-cluster marks given back in the
// FAT32 scale, and the rating that follows.
TEST(SweptFatNarrowTables, EntriesReadInTheirWidth) {
  struct WidthCase {
    int width;
    int64_t clusters;
    uint32_t end_mark;
    uint32_t bad_mark;
  };
  const WidthCase cases[] = {
      {12, 2000, 0xFFF, 0xFF7},
      {16, 8000, 0xFFFF, 0xFFF7},
  };
  for (const WidthCase& c : cases) {
    SCOPED_TRACE(c.width);
    FatImageBuilder image(c.width, c.clusters, 4);
    image.SetFat(10, 11);
    image.SetFat(11, 0x123);
    image.SetFat(0x123, c.end_mark);
    image.SetFat(12, c.bad_mark);
    image.SetFat(13, 0);
    image.SetFat(14, 15, 0);  // the first table only: a chain the deletion left in one copy
    testing::SweptFatDrive drive(image.Image(), SweepGeometry{});
    DetectSweepGeometry(0);
    const SweepGeometry& geometry = drive.drive().Sweep;
    ASSERT_TRUE(geometry.FatBootFound);
    EXPECT_EQ(drive.drive().FsType, kFsFat);
    EXPECT_EQ(geometry.FatBits, c.width);
    EXPECT_EQ(geometry.FatSectorsPerCluster, 4u);
    ASSERT_TRUE(OpenSweepDevice(drive.drive(), SweepAccess::Random));
    LoadFatCopyCache(drive.drive());
    EXPECT_EQ(SweepFatNext(10, false), 11u);
    EXPECT_EQ(SweepFatNext(11, false), 0x123u);
    EXPECT_EQ(SweepFatNext(0x123, false), 0x0FFFFFFFu);
    EXPECT_EQ(SweepFatNext(12, false), 0x0FFFFFF7u);
    EXPECT_EQ(SweepFatNext(13, true), 0u);
    EXPECT_EQ(SweepFatNext(14, true), 0u);
    // Clusters 12..15: bad, free, free in one copy, free.
    EXPECT_EQ(SweepFatStatus(12, true, 4 * 2048), 75);
    EXPECT_EQ(SweepFatStatus(0x123, true, 2048), 0);
    // The same entries read from the device when the copies are dropped.
    DropFatCopyCache();
    EXPECT_EQ(SweepFatNext(11, false), 0x123u);
    EXPECT_EQ(SweepFatNext(0x123, false), 0x0FFFFFFFu);
  }
}

}  // namespace
}  // namespace kestory

// The old FAT layout (sectors per cluster, data start) told by the directory starts the sweep met:
// the vote, and a raw sweep of a volume without boot sector that restores from it.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "app/settings.h"
#include "catalogue/catalogue.h"
#include "catalogue/scan_session.h"
#include "fat/fat_test_image.h"
#include "restore/restore_stream.h"
#include "support/recording_front_end.h"
#include "sweep/fat_data_start.h"
#include "sweep/sweep_device.h"
#include "sweep/sweep_test_images.h"
#include "sweep/sweep_volume.h"
#include "sweep/swept_fat_restore.h"

namespace kestory {
namespace {

using testing::FatEntryBytes;
using testing::ShortEntry;
using testing::ShortEntryFields;

// 81,920 sectors of 512 bytes is 41,943,040 bytes, 40 MiB.
constexpr int64_t kTotalSectors = 81'920;  // a 40 MiB volume

// Where a directory at cluster c lies with this layout.
DirectorySighting At(int64_t data_start, uint32_t per_cluster, uint32_t cluster) {
  // Cluster numbering starts at 2, so cluster 2 lies at data_start. For example, At(1292, 1, 40)
  // gives sector 1292 + 38 = 1330.
  return {data_start + (int64_t{cluster} - 2) * per_cluster, cluster};
}

// An empty expected means the vote must decline. total_sectors and sector_bytes are the bounds the
// vote checks against, defaulting to the 40 MiB volume with 512-byte sectors.
struct VoteCase {
  const char* what;
  std::vector<DirectorySighting> sightings;
  std::optional<FatDataArea> expected;
  int64_t total_sectors = kTotalSectors;
  uint32_t sector_bytes = 512;
};

TEST(FatDataStartVote, LayoutMostDirectoryStartsAgreeOn) {
  // Sectors this close to the int64 maximum test the vote's arithmetic at the edge of overflow.
  const int64_t big = std::numeric_limits<int64_t>::max() - 10;
  // Agreeing counts the distinct sightings that fit the winning layout, 4 in "in any order". In
  // "128 sectors per cluster", sectors 4224 and 4992 are 768 apart for 6 clusters. 32 sectors of 4
  // KiB make 128 KiB clusters and are refused, while 16 (64 KiB) are accepted. In "largest
  // clusters", the pair with clusters above 28 bits does not count, and the other two, 128 sectors
  // apart, win with 2 agreeing.
  const VoteCase cases[] = {
      {"consistent starts",
       {At(1292, 1, 3), At(1292, 1, 40), At(1292, 1, 977)},
       FatDataArea{1, 1292, 3}},
      {"in any order, larger clusters",
       {At(6144, 8, 900), At(6144, 8, 5), At(6144, 8, 64), At(6144, 8, 3)},
       FatDataArea{8, 6144, 4}},
      {"one stray start is outvoted",
       {At(1292, 1, 3), At(1292, 1, 40), At(1292, 1, 977), {5000, 9}},
       FatDataArea{1, 1292, 3}},
      {"two starts are enough", {At(2048, 4, 7), At(2048, 4, 20)}, FatDataArea{4, 2048, 2}},
      {"128 sectors per cluster", {At(4096, 128, 3), At(4096, 128, 9)}, FatDataArea{128, 4096, 2}},
      {"one start", {At(1292, 1, 3)}, std::nullopt},
      {"the same place twice counts once", {At(1292, 1, 3), At(1292, 1, 3)}, std::nullopt},
      {"the same cluster at two places", {{1300, 5}, {1400, 5}}, std::nullopt},
      {"no sightings", {}, std::nullopt},
      {"distance not a power of two (3 sectors per cluster)",
       {{100, 3}, {103, 4}, {109, 6}},
       std::nullopt},
      {"distance not a whole number of clusters", {{100, 3}, {105, 5}}, std::nullopt},
      {"more than 128 sectors per cluster", {{1000, 3}, {1256, 4}}, std::nullopt},
      {"two layouts with as many starts each",
       {At(1292, 1, 3), At(1292, 1, 40), At(6144, 8, 500), At(6144, 8, 700)},
       std::nullopt},
      {"clusters above 64 KiB with 4 KiB sectors",
       {At(100, 32, 3), At(100, 32, 4)},
       std::nullopt,
       kTotalSectors,
       4096},
      {"16 sectors of 4 KiB",
       {At(100, 16, 3), At(100, 16, 4)},
       FatDataArea{16, 100, 2},
       kTotalSectors,
       4096},
      {"a data start before the volume", {{10, 1000}, {11, 1001}}, std::nullopt},
      {"starts beyond the volume", {{kTotalSectors, 3}, {kTotalSectors + 1, 4}}, std::nullopt},
      {"cluster numbers beyond 28 bits", {{1000, 0x10000000}, {1001, 0x10000001}}, std::nullopt},
      {"largest clusters and sectors",
       {{big, 0xFFFFFFFF}, {big - 1, 0xFFFFFFFE}, {big - 128, 0x0FFFFFFF}, {big - 256, 0x0FFFFFFE}},
       FatDataArea{128, big - 128 - (int64_t{0x0FFFFFFF} - 2) * 128, 2},
       std::numeric_limits<int64_t>::max(),
       512},
      {"cluster numbers below 2", {{1290, 0}, {1291, 1}}, std::nullopt},
  };
  for (const VoteCase& c : cases) {
    const std::optional<FatDataArea> area =
        VoteFatDataArea(c.sightings, c.total_sectors, c.sector_bytes);
    // Presence is asserted first so that expected-> is never read when the case expects no layout.
    ASSERT_EQ(area.has_value(), c.expected.has_value()) << c.what;
    if (!area)
      continue;
    EXPECT_EQ(area->SectorsPerCluster, c.expected->SectorsPerCluster) << c.what;
    EXPECT_EQ(area->DataStart, c.expected->DataStart) << c.what;
    EXPECT_EQ(area->Agreeing, c.expected->Agreeing) << c.what;
  }
}

// The defaults of a 40 MiB volume without boot sector, as geometry detection sets them.
SweepGeometry DefaultGeometry() {
  // These are the values AdoptSightedFatDataArea is meant to replace.
  SweepGeometry geometry;
  geometry.TotalSectors = kTotalSectors;
  geometry.FatSectorsPerCluster = 1;
  geometry.FatDataStart = 2048;
  geometry.FatClusterCount = kTotalSectors;
  return geometry;
}

TEST(FatDataStartVote, AdoptedOnlyWithoutBootSector) {
  const std::vector<DirectorySighting> sightings{At(1292, 2, 3), At(1292, 2, 40)};
  SweepGeometry geometry = DefaultGeometry();
  // Sectors 1294 and 1368 are 74 apart for 37 clusters: 2 per cluster from 1292, leaving (81,920 -
  // 1,292) / 2 = 40,314 clusters.
  ASSERT_TRUE(AdoptSightedFatDataArea(sightings, geometry));
  EXPECT_EQ(geometry.FatSectorsPerCluster, 2u);
  EXPECT_EQ(geometry.FatDataStart, 1292);
  EXPECT_EQ(geometry.FatClusterCount, (kTotalSectors - 1292) / 2);

  // A boot sector's geometry stands.
  SweepGeometry booted = DefaultGeometry();
  // With FatBootFound set, adoption returns false and changes nothing.
  booted.FatBootFound = true;
  EXPECT_FALSE(AdoptSightedFatDataArea(sightings, booted));
  EXPECT_EQ(booted.FatDataStart, 2048);

  // Sightings that agree on nothing leave the defaults.
  SweepGeometry unsure = DefaultGeometry();
  // A single sighting gives no distance to vote on.
  EXPECT_FALSE(AdoptSightedFatDataArea(std::vector<DirectorySighting>{At(1292, 2, 3)}, unsure));
  EXPECT_EQ(unsure.FatDataStart, 2048);
  EXPECT_EQ(unsure.FatSectorsPerCluster, 1u);
}

class SweptLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Settings is global, so the test's own values are set on top of a saved copy that TearDown
    // puts back.
    saved_settings_ = Settings;
    Settings.tune = 0;
    Settings.cft = false;
    Settings.zf = false;
    Settings.dtex = true;
    ResetCatalogue();
    StopRequested = false;
    InstallFrontEnd(&front_end_);
  }
  void TearDown() override {
    // The front end is uninstalled before front_end_ is destroyed along with the fixture.
    InstallFrontEnd(nullptr);
    CloseSweepDevice();
    Drives.clear();
    ResetCatalogue();
    Settings = saved_settings_;
  }

  TProgramSettings saved_settings_;
  testing::RecordingFrontEnd front_end_;
};

// Concatenates the slots' bytes in list order.
std::string SlotBytes(const std::vector<FatEntryBytes>& slots) {
  std::string bytes;
  for (const FatEntryBytes& slot : slots)
    bytes.append(slot.begin(), slot.end());
  return bytes;
}

// A 200,000-sector volume (the defaults say 1 sector per cluster, data from sector 4,096) that
// held a FAT volume of 4-sector clusters from sector 3,000: directories at clusters 10 and 50, the
// second holding REPORT.DOC (3,000 bytes from cluster 60), and a volume label without creation
// time at sector 1,500. Swept raw, the file restores from the layout of the directory starts.
TEST_F(SweptLayoutTest, RawSweepWithoutBootSectorRestoresFromTheSightedLayout) {
  constexpr int64_t kSectors = 200'000;
  constexpr int64_t kDataStart = 3000;
  constexpr uint32_t kPerCluster = 4;
  // With 4 sectors per cluster from sector 3,000, cluster 10 lies at sector 3,032, cluster 50 at
  // 3,192 and cluster 60 at 3,232.
  auto byte_of = [](uint32_t cluster) { return 512 * At(kDataStart, kPerCluster, cluster).Sector; };
  ShortEntryFields label{"MYDISK", "", 0x08, 0, 0};
  // A label's slot must carry no creation stamp to pass the slot test.
  label.created_date = 0;
  label.created_time = 0;
  std::string content(3000, '\0');
  // The repeating 23-letter pattern makes misplaced or shifted bytes show up in the comparison.
  for (size_t i = 0; i < content.size(); ++i)
    content[i] = static_cast<char>('a' + i % 23);
  // Byte offsets with the bytes to place there; the rest of the image stays zero.
  const std::vector<std::pair<int64_t, std::string>> pieces{
      {512 * 1500, SlotBytes({ShortEntry(label)})},
      {byte_of(10),
       SlotBytes({ShortEntry({".", "", 0x10, 10, 0}), ShortEntry({"..", "", 0x10, 0, 0})})},
      {byte_of(50),
       SlotBytes({ShortEntry({".", "", 0x10, 50, 0}), ShortEntry({"..", "", 0x10, 10, 0}),
                  ShortEntry({"REPORT", "DOC", 0x20, 60, 3000})})},
      {byte_of(60), content},
  };
  const testing::TempDir folder;
  for (bool with_boot : {false, true}) {
    SCOPED_TRACE(with_boot ? "with a FAT32 boot sector" : "without boot sector");
    const std::string path = folder.File(with_boot ? "boot.img" : "plain.img");
    auto image = pieces;
    if (with_boot) {
      // The boot sector goes at byte 0 of an otherwise identical image.
      image.emplace_back(
          0, testing::MakeFat32Boot({512, 8, 32, 2, static_cast<uint32_t>(kSectors), 1000, 2}));
    }
    // Writes a sparse file of kSectors * 512 bytes with each piece at its offset.
    testing::WriteSparseImage(path, kSectors * 512, image);
    // Each pass starts from an empty catalogue so the count checked below is this pass's alone.
    ResetCatalogue();
    Drives = {testing::MemoryDrive(path, kSectors * 512)};
    CurrentDrive = 0;
    ASSERT_EQ(SweepVolume(kSweepRaw, nullptr), 1);
    const SweepGeometry& geometry = Drives[0].Sweep;
    if (with_boot) {
      // The boot sector's layout stands.
      EXPECT_EQ(geometry.FatSectorsPerCluster, 8u);
      EXPECT_EQ(geometry.FatDataStart, 2032);
      // With a boot sector, only its geometry is checked.
      continue;
    }
    EXPECT_EQ(geometry.FatSectorsPerCluster, kPerCluster);
    EXPECT_EQ(geometry.FatDataStart, kDataStart);  // neither the default nor the label's sector
    // (200,000 - 3,000) / 4 = 49,250 clusters.
    EXPECT_EQ(geometry.FatClusterCount, (kSectors - kDataStart) / kPerCluster);
    ASSERT_EQ(CatalogueCount, 1);
    EXPECT_EQ(Catalogue[0].Name.view(), "REPORT.DOC");
    RestoreMemoryStream output;
    EXPECT_EQ(RestoreSweptFatFile(Catalogue[0], output), kRestored);
    EXPECT_TRUE(output.Bytes() == content) << "the restored bytes differ";
  }
}

}  // namespace
}  // namespace kestory

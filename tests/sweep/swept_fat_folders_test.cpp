// The folders of swept FAT entries rebuilt from the directory starts ("." and "..") and the folder
// entries the sweep met: full paths, "Deleted N" for what is gone, and entries left at the root.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "sweep/swept_fat_folders.h"
#include "swept_fat_test_drive.h"

namespace kestory {
namespace {

// Cluster k lies at sector kDataStart + k - 2 (one sector per cluster).
constexpr int64_t kDataStart = 100;

int64_t SectorOf(uint32_t cluster) {
  return kDataStart + cluster - 2;
}

SweepGeometry Layout(uint8_t bits) {
  SweepGeometry geometry;
  geometry.FatSectorsPerCluster = 1;
  geometry.FatDataStart = kDataStart;
  geometry.FatBits = bits;
  geometry.FatRootCluster = bits == 32 ? 2 : 0;
  geometry.FatRootSectors = bits == 32 ? 0 : 32;
  geometry.FatClusterCount = 1000;
  geometry.TotalSectors = 2000;
  return geometry;
}

// A swept entry whose slot the sweep met at sector.
void AddEntry(const std::string& name, int64_t sector) {
  FileInfo& entry = Catalogue.Prepare();
  entry.Kind = SweptFatEntry;
  entry.Name = PoolName(name);
  entry.SweepSector = sector;
  Catalogue.Commit();
}

struct Start {
  uint32_t cluster;
  uint32_t parent;
};

struct Named {
  uint32_t cluster;
  const char* name;
  int64_t sector;
};

void Describe(SweepContext& context, const std::vector<Start>& starts,
              const std::vector<Named>& names, std::vector<int64_t> slot_sectors) {
  for (const Start& s : starts) {
    context.DirectorySightings.push_back({SectorOf(s.cluster), s.cluster, s.parent});
    slot_sectors.push_back(SectorOf(s.cluster));
  }
  for (const Named& n : names) {
    context.FolderSlots.push_back({n.sector, n.cluster, n.name});
    slot_sectors.push_back(n.sector);
  }
  std::sort(slot_sectors.begin(), slot_sectors.end());
  context.DirectorySlotSectors = slot_sectors;
}

TEST(SweptFatFolders, PathsFromTheDirectoryStartsOfAQuickFormattedCard) {
  testing::SweptFatDrive drive(std::string(4096, '\0'), Layout(32));
  SweepContext context = drive.Context();
  // DCIM (cluster 10) lost its entry with the old root; 100CANON and 101CANON are named in it.
  // 101CANON grew into cluster 13. TRIP's parent (cluster 500) was never met and its name lies
  // elsewhere. Clusters 60 and 61 name each other as parent.
  Describe(context, {{10, 0}, {11, 10}, {12, 10}, {30, 500}, {60, 61}, {61, 60}},
           {{11, "100CANON", SectorOf(10)},
            {12, "101CANON", SectorOf(10)},
            {11, "ELSEWHERE", SectorOf(40)},
            {30, "TRIP", SectorOf(40)}},
           {SectorOf(13), SectorOf(40)});
  AddEntry("IMG_0001.JPG", SectorOf(11));
  AddEntry("IMG_0001.JPG", SectorOf(12));
  AddEntry("IMG_0002.JPG", SectorOf(13));
  AddEntry("MAP.PDF", SectorOf(30));
  AddEntry("LOOSE.TXT", SectorOf(50));  // cluster 49 holds no directory entries
  AddEntry("LOOP.TXT", SectorOf(60));
  AddEntry("OLDROOT.TXT", SectorOf(2) + 0);  // the FAT32 root's own cluster
  AddEntry("WALKED.TXT", -1);                // found by the tree walk
  PlaceSweptFatEntries(context);

  const struct {
    const char* path;
    bool has_folder;
  } expected[] = {
      {"X:\\Deleted 10\\100CANON\\", true},
      {"X:\\Deleted 10\\101CANON\\", true},
      {"X:\\Deleted 10\\101CANON\\", true},
      {"X:\\Deleted 500\\TRIP\\", true},
      {"", false},
      {"X:\\Deleted 61\\Deleted 60\\", true},
      {"", false},
      {"", false},
  };
  ASSERT_EQ(CatalogueCount, 8);
  for (int32_t i = 0; i < CatalogueCount; ++i) {
    SCOPED_TRACE(Catalogue[i].Name.view());
    EXPECT_EQ(Catalogue[i].Path.view(), expected[i].path);
    EXPECT_EQ(Catalogue[i].ParentId != 0, expected[i].has_folder);
  }
  // The two IMG_0001.JPG lie in different folders.
  EXPECT_NE(Catalogue[0].ParentId, Catalogue[1].ParentId);
  EXPECT_EQ(Catalogue[1].ParentId, Catalogue[2].ParentId);
}

// Defaults assume a FAT32 root at cluster 2; a directory start met there (a FAT16 volume whose boot
// sector is gone) is a folder, and ".." naming it is that folder, not the root.
TEST(SweptFatFolders, DirectoryStartAtTheAssumedRootClusterIsAFolder) {
  testing::SweptFatDrive drive(std::string(4096, '\0'), Layout(32));
  SweepContext context = drive.Context();
  Describe(context, {{2, 0}, {3, 2}}, {{3, "100CANON", SectorOf(2)}}, {});
  AddEntry("IMG_0001.JPG", SectorOf(3));
  PlaceSweptFatEntries(context);
  ASSERT_EQ(CatalogueCount, 1);
  EXPECT_EQ(Catalogue[0].Path.view(), "X:\\Deleted 2\\100CANON\\");
}

TEST(SweptFatFolders, FixedRootOfFat16NamesTheFoldersInIt) {
  testing::SweptFatDrive drive(std::string(4096, '\0'), Layout(16));
  SweepContext context = drive.Context();
  // The root region is sectors 68..99; DCIM's entry at sector 70.
  Describe(context, {{5, 0}}, {{5, "DCIM", 70}}, {});
  AddEntry("ROOTFILE.TXT", 80);
  AddEntry("IMG_0001.JPG", SectorOf(5));
  AddEntry("BOOT.TXT", 10);  // before the root region: no directory
  PlaceSweptFatEntries(context);
  ASSERT_EQ(CatalogueCount, 3);
  EXPECT_EQ(Catalogue[0].ParentId, 0);
  EXPECT_EQ(Catalogue[1].Path.view(), "X:\\DCIM\\");
  EXPECT_EQ(Catalogue[2].ParentId, 0);
}

}  // namespace
}  // namespace kestory

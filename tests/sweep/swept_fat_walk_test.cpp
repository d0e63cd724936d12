// The walk of the FAT32 tree before the sweep: what it catalogues from live and deleted folders,
// the folders it enters and refuses, and the clusters it claims.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <tuple>

#include "app/text_ids.h"
#include "app/texts.h"
#include "catalogue/catalogue.h"
#include "support/recording_front_end.h"
#include "sweep/fat_tree_walk.h"
#include "sweep/sweep_device.h"
#include "swept_fat_test_drive.h"

namespace kestory {
namespace {

using testing::FatEntryBytes;
using testing::FatImageBuilder;
using testing::LongNameEntries;
using testing::ShortEntry;

// Entries by name.
std::map<std::string, const FileInfo*> EntriesByName() {
  std::map<std::string, const FileInfo*> entries;
  for (int32_t i = 0; i < CatalogueCount; ++i)
    entries[std::string(Catalogue[i].Name.view())] = &Catalogue[i];
  return entries;
}

// Root: a label, a live file, a deleted file, a folder of two clusters, a deleted folder with a
// subfolder, a deleted folder whose cluster now holds something else, a folder entry that points
// back at the root and an empty file.
FatImageBuilder TreeImage() {
  FatImageBuilder image(32, 200);
  image.PutEntries(
      2, 0,
      {ShortEntry({"MYVOL", "", 0x08, 0, 0}), ShortEntry({"LIVE", "TXT", 0x20, 5, 100}),
       ShortEntry({"\xE5ONE", "TXT", 0x20, 6, 600}), ShortEntry({"DOCS", "", 0x10, 10, 0}),
       ShortEntry({"\xE5"
                   "ARCH",
                   "", 0x10, 12, 0}),
       ShortEntry({"\xE5GONE", "", 0x10, 14, 0}), ShortEntry({"LOOP", "", 0x10, 2, 0}),
       ShortEntry({"EMPTY", "TXT", 0x20, 0, 0})});
  image.Chain({5});
  image.SetFat(7, 8);  // the deleted file's second cluster went to another file
  image.Chain({10, 11});

  image.PutEntries(10, 0, image.DotEntries(10, 0));
  image.PutEntries(10, 2, {ShortEntry({"A", "TXT", 0x20, 21, 10})});
  for (size_t slot = 3; slot < 14; ++slot)
    image.PutEntries(10, slot, {ShortEntry({".X", "", 0x20, 0, 0})});  // passed over
  // A long name whose short slot begins the folder's second cluster.
  std::vector<FatEntryBytes> long_set = LongNameEntries(u"Long name document.txt");
  image.PutEntries(10, 14, long_set);
  image.PutEntries(
      11, 0,
      {ShortEntry({"LONGNA~1", "TXT", 0x20, 22, 10}), ShortEntry({"B", "TXT", 0x20, 23, 10})});
  image.Chain({21});
  image.Chain({22});
  image.Chain({23});

  image.PutEntries(12, 0, image.DotEntries(12, 0));
  image.PutEntries(
      12, 2,
      {ShortEntry({"KEEP", "BIN", 0x20, 30, 1000}), ShortEntry({"\xE5OST", "BIN", 0x20, 33, 5}),
       ShortEntry({"SUB", "", 0x10, 13, 0})});
  image.PutEntries(13, 0, image.DotEntries(13, 12));
  image.PutEntries(13, 2, {ShortEntry({"DEEP", "TXT", 0x20, 35, 1})});
  image.PutEntries(14, 0, {ShortEntry({"JUNK", "TXT", 0x20, 36, 7})});
  return image;
}

class SweptFatWalkTest : public ::testing::Test {
 protected:
  void SetUp() override { InstallFrontEnd(&front_end_); }
  void TearDown() override { InstallFrontEnd(nullptr); }

  void Walk(testing::SweptFatDrive& drive) {
    ASSERT_TRUE(OpenSweepDevice(drive.drive(), SweepAccess::Sequential));
    SweepContext context = drive.Context();
    WalkFat32Tree(context);
    CloseSweepDevice();
  }

  testing::RecordingFrontEnd front_end_;
};

TEST_F(SweptFatWalkTest, CataloguesLiveAndDeletedFilesWithTheirFolders) {
  const FatImageBuilder image = TreeImage();
  testing::SweptFatDrive drive(image.Image(), testing::GeometryOf(image));
  Walk(drive);

  const auto entries = EntriesByName();
  ASSERT_EQ(entries.size(), 8u);
  struct Expected {
    const char* name;
    const char* path;
    bool exists;
    int8_t status;
    int64_t cluster;
  };
  const Expected expected[] = {
      {"LIVE.TXT", "X:\\", true, 100, 5},
      {"_ONE.TXT", "X:\\", false, 50, 6},
      {"A.TXT", "X:\\DOCS\\", true, 100, 21},
      {"Long name document.txt", "X:\\DOCS\\", true, 100, 22},
      {"B.TXT", "X:\\DOCS\\", true, 100, 23},
      {"KEEP.BIN", "X:\\_ARCH\\", false, 100, 30},
      {"_OST.BIN", "X:\\_ARCH\\", false, 100, 33},
      {"DEEP.TXT", "X:\\_ARCH\\SUB\\", false, 100, 35},
  };
  for (const Expected& e : expected) {
    ASSERT_TRUE(entries.contains(e.name)) << e.name;
    const FileInfo& entry = *entries.at(e.name);
    EXPECT_EQ(entry.Path.view(), e.path) << e.name;
    EXPECT_EQ(entry.Exists, e.exists) << e.name;
    EXPECT_EQ(entry.Status, e.status) << e.name;
    EXPECT_EQ(entry.DataStart, e.cluster) << e.name;
    EXPECT_EQ(entry.Kind, SweptFatEntry) << e.name;
    EXPECT_NE(entry.ParentId, 0) << e.name;
    EXPECT_TRUE(drive.drive().Sweep.ClusterClaims.at(static_cast<size_t>(e.cluster))) << e.name;
  }
  // The record number is the catalogue position; the slot's place is kept.
  const FileInfo& long_named = *entries.at("Long name document.txt");
  EXPECT_EQ(long_named.RecordNo, static_cast<int32_t>(&long_named - &Catalogue[0]));
  EXPECT_EQ(long_named.MetaCluster, 11);
  EXPECT_EQ(long_named.MetaOffset, 0);
  EXPECT_EQ(entries.at("LIVE.TXT")->Size, 100);
  // The folder whose cluster no longer begins with "." is not walked.
  EXPECT_FALSE(entries.contains("JUNK.TXT"));
  EXPECT_LT(drive.drive().Sweep.ClusterClaims.size(), 37u);

  const std::vector<std::string> log = front_end_.LogTexts();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log.front(), UiText(text::kAnalyzingFat32Tables));
  EXPECT_EQ(log.back(), UiText(text::kBeginSurfaceScan));
}

TEST_F(SweptFatWalkTest, LiveFilesLeftOutWithoutDetectExistingButClaimed) {
  const FatImageBuilder image = TreeImage();
  testing::SweptFatDrive drive(image.Image(), testing::GeometryOf(image));
  Settings.dtex = false;
  Walk(drive);
  const auto entries = EntriesByName();
  EXPECT_EQ(entries.size(), 4u);
  EXPECT_FALSE(entries.contains("LIVE.TXT"));
  EXPECT_TRUE(drive.drive().Sweep.ClusterClaims.at(5));
}

struct OwnerCase {
  const char* what;
  void (*change)(FatImageBuilder&);
  bool root_file_exists;    // LIVE.TXT, in the root's cluster
  bool folder_file_exists;  // A.TXT, in DOCS's first cluster
  int8_t folder_file_status;
};

// An entry not marked deleted is an existing file only while the file system now on the volume
// owns its directory cluster; a quick format frees every old folder cluster but leaves the
// entries unmarked. Lost entries are listed without dtex and rated by their clusters as the
// table has them now, like deleted ones.
TEST_F(SweptFatWalkTest, UnmarkedEntriesExistOnlyInDirectoryClustersTheCurrentTableHolds) {
  const std::vector<OwnerCase> cases = {
      {"as built", [](FatImageBuilder&) {}, true, true, 100},
      {"the folder's and its file's clusters free in the table",
       [](FatImageBuilder& image) {
         for (const int64_t cluster : {10, 11, 21})
           image.SetFat(cluster, 0);
       },
       true, false, 100},
      {"the folder's clusters free, its file's cluster taken by another file",
       [](FatImageBuilder& image) {
         image.SetFat(10, 0);
         image.SetFat(11, 0);
         image.SetFat(21, 40);
       },
       true, false, 0},
      {"no boot sector at the volume's start",
       [](FatImageBuilder& image) {
         std::fill(image.bytes.begin(), image.bytes.begin() + 512, 0);
         for (const int64_t cluster : {5, 21})
           image.SetFat(cluster, 0);
       },
       false, false, 100},
  };
  for (const OwnerCase& c : cases) {
    for (const bool dtex : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (dtex ? ", dtex on" : ", dtex off"));
      FatImageBuilder image = TreeImage();
      const SweepGeometry geometry = testing::GeometryOf(image);
      c.change(image);
      testing::SweptFatDrive drive(image.Image(), geometry);
      Settings.dtex = dtex;
      Walk(drive);
      const auto entries = EntriesByName();
      for (const auto& [name, exists, status] :
           {std::tuple{"LIVE.TXT", c.root_file_exists, int8_t{100}},
            std::tuple{"A.TXT", c.folder_file_exists, c.folder_file_status}}) {
        if (exists && !dtex) {
          EXPECT_FALSE(entries.contains(name)) << name;
          continue;
        }
        ASSERT_TRUE(entries.contains(name)) << name;
        EXPECT_EQ(entries.at(name)->Exists, exists) << name;
        EXPECT_EQ(entries.at(name)->Status, status) << name;
      }
    }
  }
}

TEST_F(SweptFatWalkTest, SeventeenLevelsOpenAtMost) {
  // Folders D01..D20 each inside the one before, each with one file.
  FatImageBuilder image(32, 200);
  image.PutEntries(2, 0, {ShortEntry({"D01", "", 0x10, 10, 0})});
  for (uint32_t level = 1; level <= 20; ++level) {
    const uint32_t cluster = 9 + level;
    image.Chain({cluster});
    image.PutEntries(cluster, 0, image.DotEntries(cluster, cluster - 1));
    char folder[8];
    char file[8];
    std::snprintf(folder, sizeof folder, "D%02u", level + 1);
    std::snprintf(file, sizeof file, "F%02u", level);
    image.PutEntries(cluster, 2,
                     {ShortEntry({file, "TXT", 0x20, 100 + level, 1}),
                      ShortEntry({folder, "", 0x10, cluster + 1, 0})});
  }
  testing::SweptFatDrive drive(image.Image(), testing::GeometryOf(image));
  Walk(drive);
  const auto entries = EntriesByName();
  EXPECT_EQ(entries.size(), 16u);  // the root and D01..D16 are open at once
  EXPECT_TRUE(entries.contains("F16.TXT"));
  EXPECT_FALSE(entries.contains("F17.TXT"));
}

TEST_F(SweptFatWalkTest, CyclicFolderChainEnds) {
  FatImageBuilder image(32, 200);
  image.PutEntries(2, 0, {ShortEntry({"RING", "", 0x10, 10, 0})});
  image.SetFat(10, 11);
  image.SetFat(11, 10);
  image.PutEntries(10, 0, image.DotEntries(10, 0));
  for (size_t slot = 2; slot < 16; ++slot)
    image.PutEntries(10, slot, {ShortEntry({".X", "", 0x20, 0, 0})});
  for (size_t slot = 0; slot < 16; ++slot)
    image.PutEntries(11, slot, {ShortEntry({".Y", "", 0x20, 0, 0})});
  image.PutEntries(11, 3, {ShortEntry({"R", "TXT", 0x20, 50, 4})});
  testing::SweptFatDrive drive(image.Image(), testing::GeometryOf(image));
  Walk(drive);
  // The folder ends where its chain comes back: its file is met once.
  EXPECT_EQ(CatalogueCount, 1);
}

}  // namespace
}  // namespace kestory

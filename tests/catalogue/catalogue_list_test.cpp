// The catalogue container, its string pool and the reset before a scan.
#include <gtest/gtest.h>

#include <thread>

#include "catalogue/catalogue.h"
#include "disk/drive_info.h"

namespace kestory {
namespace {

// The catalogue, its pool and Drives are globals. Resetting them both before and after each test
// keeps tests from seeing each other's records.
class CatalogueListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetCatalogue();
    Drives.clear();
  }
  void TearDown() override {
    ResetCatalogue();
    Drives.clear();
  }

  // Prepare hands out the next slot, and only Commit makes it count in CatalogueCount.
  static void Append(int32_t record_no, const std::string& name) {
    FileInfo& record = Catalogue.Prepare();
    record.RecordNo = record_no;
    record.Name = PoolName(name);
    Catalogue.Commit();
  }
};

// A prepared record is not counted yet, but preparing already allocates the first block of
// kGrowthStep records. SweepSector starts at -1 rather than 0.
TEST_F(CatalogueListTest, PreparedRecordIsFresh) {
  FileInfo& record = Catalogue.Prepare();
  EXPECT_EQ(record.SweepSector, -1);
  EXPECT_EQ(record.ClusterChain, nullptr);
  EXPECT_EQ(record.DataExtents, nullptr);
  EXPECT_TRUE(record.Name.empty());
  EXPECT_EQ(record.Checked, 0);
  EXPECT_EQ(CatalogueCount, 0);
  EXPECT_EQ(Catalogue.Length(), CatalogueList::kGrowthStep);
}

TEST_F(CatalogueListTest, UncommittedRecordIsOverwrittenByTheNextPrepare) {
  Append(1, "kept.txt");
  FileInfo& dropped = Catalogue.Prepare();
  dropped.RecordNo = 99;
  dropped.Size = 12345;
  dropped.DataExtents = new std::vector<int64_t>{7, 8};  // released by the overwrite
  // Without a Commit the same slot comes back reset, and the count only goes from 1 to 2 after the
  // later commit.
  FileInfo& next = Catalogue.Prepare();
  EXPECT_EQ(&next, &dropped);
  EXPECT_EQ(next.RecordNo, 0);
  EXPECT_EQ(next.Size, 0);
  EXPECT_EQ(next.DataExtents, nullptr);
  next.RecordNo = 2;
  Catalogue.Commit();
  ASSERT_EQ(CatalogueCount, 2);
  EXPECT_EQ(Catalogue[0].RecordNo, 1);
  EXPECT_EQ(Catalogue[1].RecordNo, 2);
}

// With kGrowthStep + 5 records a second block is added, giving a length of 2 * kGrowthStep.
// Records already stored keep their addresses.
TEST_F(CatalogueListTest, GrowsInStepsAndKeepsRecordsInPlace) {
  const int32_t total = CatalogueList::kGrowthStep + 5;
  FileInfo* first = nullptr;
  for (int32_t i = 0; i < total; ++i) {
    FileInfo& record = Catalogue.Prepare();
    if (i == 0)
      first = &record;
    record.RecordNo = i;
    Catalogue.Commit();
  }
  EXPECT_EQ(CatalogueCount, total);
  EXPECT_EQ(Catalogue.Length(), 2 * int64_t{CatalogueList::kGrowthStep});
  EXPECT_EQ(&Catalogue[0], first);  // the second block did not move the first
  EXPECT_EQ(Catalogue[CatalogueList::kGrowthStep - 1].RecordNo, CatalogueList::kGrowthStep - 1);
  EXPECT_EQ(Catalogue[CatalogueList::kGrowthStep].RecordNo, CatalogueList::kGrowthStep);
  EXPECT_EQ(Catalogue[total - 1].RecordNo, total - 1);
}

TEST_F(CatalogueListTest, ResetEmptiesRecordsPoolViewAndFolderTables) {
  Append(1, "a.txt");
  FileInfo& with_extents = Catalogue.Prepare();
  with_extents.DataExtents = new std::vector<int64_t>{40, 41};
  with_extents.ClusterChain = new ClusterNode{5, new ClusterNode{6, nullptr, true}, false};
  Catalogue.Commit();
  ViewIndex = {0, 1};
  DriveInfo drive;
  drive.FolderCount = 2;
  // A large folder table is used so the test can check that its memory is freed and not just
  // emptied.
  drive.FolderTable.resize(100'000);
  Drives.push_back(drive);
  Drives.push_back(drive);

  // Reset empties the records, the view, the pool and every drive's folder count and table. The
  // catalogue must still accept records afterwards.
  ResetCatalogue();  // leak checkers see the extents and the chain released

  EXPECT_EQ(CatalogueCount, 0);
  EXPECT_EQ(Catalogue.Length(), 0);
  EXPECT_TRUE(ViewIndex.empty());
  EXPECT_EQ(StringPoolBytes(), 0u);
  for (const DriveInfo& d : Drives) {
    EXPECT_EQ(d.FolderCount, 0);
    EXPECT_EQ(d.FolderTable.capacity(), 0u);
  }
  Append(7, "after.txt");
  EXPECT_EQ(Catalogue[0].RecordNo, 7);
  EXPECT_EQ(Catalogue[0].Name.view(), "after.txt");
}

// Equal paths share one pooled copy even when another path was pooled in between. Names are copied
// each time they are pooled.
TEST_F(CatalogueListTest, PoolKeepsNamesAndSharesEqualPaths) {
  CatString a = PoolPath("C:\\Photos\\2021\\");
  CatString name = PoolName("IMG_0001.JPG");
  CatString b = PoolPath(std::string("C:\\Photos\\") + "2021\\");
  CatString other = PoolPath("C:\\Photos\\2022\\");
  CatString again = PoolPath("C:\\Photos\\2021\\");  // not the last path asked for
  EXPECT_EQ(a.c_str(), b.c_str());
  EXPECT_EQ(a.c_str(), again.c_str());
  EXPECT_NE(a.c_str(), other.c_str());
  EXPECT_EQ(name.view(), "IMG_0001.JPG");
  EXPECT_EQ(std::string(name.c_str()), "IMG_0001.JPG");
  EXPECT_EQ(other.str(), "C:\\Photos\\2022\\");

  CatString n1 = PoolName("same");
  CatString n2 = PoolName("same");
  EXPECT_NE(n1.c_str(), n2.c_str());  // names are plain copies

  // An empty name still gives a zero-terminated empty text, as does a default CatString.
  CatString empty = PoolName("");
  EXPECT_TRUE(empty.empty());
  EXPECT_STREQ(empty.c_str(), "");
  EXPECT_TRUE(CatString().view().empty());
}

TEST_F(CatalogueListTest, PoolHoldsTextsLongerThanAChunkAndEmbeddedZeros) {
  // 6 << 20 is 6,291,456 bytes. The size is kept, so the embedded zero in the second text does not
  // cut it short.
  std::string big(6 << 20, 'x');
  CatString stored = PoolName(big);
  EXPECT_EQ(stored.size(), big.size());
  EXPECT_EQ(stored.view(), big);
  std::string with_zero("a\0b", 3);
  EXPECT_EQ(PoolName(with_zero).view(), with_zero);
}

TEST_F(CatalogueListTest, EngineThreadFillsWhileMainThreadWaits) {
  // A second thread fills the catalogue, and the reads wait for join. Records 4300 to 4399 all map
  // to folder43 and so share one pooled path.
  std::thread engine([] {
    for (int i = 0; i < 5000; ++i) {
      FileInfo& record = Catalogue.Prepare();
      record.RecordNo = i;
      record.Name = PoolName("file" + std::to_string(i) + ".dat");
      record.Path = PoolPath("D:\\folder" + std::to_string(i / 100) + "\\");
      Catalogue.Commit();
    }
  });
  engine.join();
  ASSERT_EQ(CatalogueCount, 5000);
  EXPECT_EQ(Catalogue[4321].Name.view(), "file4321.dat");
  EXPECT_EQ(Catalogue[4321].Path.view(), "D:\\folder43\\");
  EXPECT_EQ(Catalogue[4300].Path.c_str(), Catalogue[4399].Path.c_str());
}

}  // namespace
}  // namespace kestory

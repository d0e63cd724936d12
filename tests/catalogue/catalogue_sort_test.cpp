// Ordering the catalogue by list column and direction, and folder tables by parent.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "catalogue/catalogue.h"
#include "disk/drive_info.h"

namespace kestory {
namespace {

// Each row is one record to commit; record_no becomes RecordNo, which identifies the record after
// sorting, so every expected order below is a list of RecordNo values.
struct Row {
  int32_t record_no;
  const char* name;
  const char* path;
  int8_t status;
  int64_t size;
  double created;
  double modified;
};

// Catalogue order: 3, 1, 5, 2, 4 (by RecordNo).
const Row kRows[] = {
    {3, "gamma.jpg", "C:\\C\\", -4, 5'000'000'000, 20.0, 50.0},
    {1, "beta.txt", "C:\\B\\", 50, 2000, 10.0, 40.0},
    {5, "_under", "D:\\Z\\", -1, 100, 5.0, 30.0},
    {2, "Alpha.doc", "c:\\a\\", 100, -1, 30.0, 20.0},
    {4, "Delta.bin", "C:\\", 0, 2'147'483'648, 40.0, 10.0},
};

class CatalogueSortTest : public ::testing::Test {
 protected:
  // Empties the catalogue first and then commits the rows in their listed order, so calling it
  // again always restarts from the order 3, 1, 5, 2, 4.
  void SetUp() override {
    ResetCatalogue();
    for (const Row& row : kRows) {
      FileInfo& record = Catalogue.Prepare();
      record.RecordNo = row.record_no;
      record.Name = PoolName(row.name);
      record.Path = PoolPath(row.path);
      record.Status = row.status;
      record.Size = row.size;
      record.Created = row.created;
      record.Modified = row.modified;
      // MetaCluster is not a sort key; it is set to RecordNo times 1000 so a later check can see
      // the whole record moved, e.g. record 3 must still carry 3000 wherever it lands.
      record.MetaCluster = row.record_no * 1000;
      // Each record is filled between Prepare and Commit, as in every fill in these tests.
      Catalogue.Commit();
    }
  }
  void TearDown() override { ResetCatalogue(); }

  // Lists the RecordNo at each of the first CatalogueCount positions, in catalogue order.
  static std::vector<int32_t> RecordOrder() {
    std::vector<int32_t> order;
    for (int32_t i = 0; i < CatalogueCount; ++i)
      order.push_back(Catalogue[i].RecordNo);
    return order;
  }
};

struct SortCase {
  int column;
  int direction;
  std::vector<int32_t> order;
};

TEST_F(CatalogueSortTest, EachColumnAndDirection) {
  // Worked case {3, 0}: sizes 5'000'000'000 (3), 2'147'483'648 (4), 2000 (1), 100 (5), -1 (2) give
  // 3, 4, 1, 5, 2. Names upper-cased compare ALPHA < BETA < DELTA < GAMMA < _UNDER because '_' is
  // 0x5F and 'Z' is 0x5A.
  const SortCase cases[] = {
      {0, 0, {2, 1, 4, 3, 5}},  // upper-cased names A to Z ('_' after 'Z')
      {0, 1, {5, 3, 4, 1, 2}},  {1, 0, {4, 2, 1, 3, 5}},   // paths, a prefix first
      {1, 1, {5, 3, 1, 2, 4}},  {2, 0, {2, 1, 4, 5, 3}},   // status highest first
      {2, 1, {3, 5, 4, 1, 2}},  {3, 0, {3, 4, 1, 5, 2}},   // size largest first, signed
      {3, 1, {2, 5, 1, 4, 3}},  {4, 0, {4, 2, 3, 1, 5}},   // created newest first
      {4, 1, {5, 1, 3, 2, 4}},  {5, 0, {3, 1, 5, 2, 4}},   // modified newest first
      {5, 1, {4, 2, 5, 1, 3}},  {-1, 0, {3, 1, 5, 2, 4}},  // no column: order stays
      {-1, 1, {1, 2, 3, 4, 5}},  // no column, other direction: RecordNo ascending
      {6, 0, {3, 1, 5, 2, 4}},   // not a column
  };
  for (const SortCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "column " << c.column << " direction " << c.direction);
    // Each case needs the unsorted starting order again, because the previous case reordered the
    // catalogue.
    SetUp();
    SortCatalogue(c.column, c.direction);
    EXPECT_EQ(RecordOrder(), c.order);
  }
}

TEST_F(CatalogueSortTest, WholeRecordsMoveTogether) {
  SortCatalogue(3, 0);
  for (int32_t i = 0; i < CatalogueCount; ++i) {
    const FileInfo& record = Catalogue[i];
    // Positions changed in the sort, so the source row is found by RecordNo; every RecordNo in the
    // catalogue comes from kRows, so row is never the end pointer.
    const Row* row = std::find_if(std::begin(kRows), std::end(kRows),
                                  [&](const Row& r) { return r.record_no == record.RecordNo; });
    EXPECT_EQ(record.Name.view(), row->name);
    EXPECT_EQ(record.Path.view(), row->path);
    EXPECT_EQ(record.Size, row->size);
    EXPECT_EQ(record.MetaCluster, record.RecordNo * 1000);
  }
}

// Large catalogues with many equal keys: every column ends ordered and no record is lost.
TEST_F(CatalogueSortTest, LargeCatalogueWithTiesEndsOrdered) {
  // Drops the five records SetUp committed so only the generated ones are sorted.
  ResetCatalogue();
  std::mt19937 random(7);
  const int32_t count = 20'000;
  for (int32_t i = 0; i < count; ++i) {
    FileInfo& record = Catalogue.Prepare();
    record.RecordNo = i;
    // Status falls in -4..3 and Size in -3..46 over 20'000 records, so each key value is shared by
    // hundreds of records.
    record.Status = static_cast<int8_t>(static_cast<int>(random() % 8) - 4);
    record.Size = static_cast<int64_t>(random() % 50) - 3;
    // Names are one of 'a'..'c' followed by one of 'A'..'C', giving only nine distinct names.
    record.Name = PoolName(std::string(1, static_cast<char>('a' + random() % 3)) +
                           static_cast<char>('A' + random() % 3));
    Catalogue.Commit();
  }
  // Direction 0 on status is highest first, so neighbours must be non-increasing.
  SortCatalogue(2, 0);
  for (int32_t i = 1; i < count; ++i)
    ASSERT_GE(Catalogue[i - 1].Status, Catalogue[i].Status);
  // Direction 1 on size is smallest first.
  SortCatalogue(3, 1);
  for (int32_t i = 1; i < count; ++i)
    ASSERT_LE(Catalogue[i - 1].Size, Catalogue[i].Size);
  SortCatalogue(0, 0);
  for (int32_t i = 1; i < count; ++i) {
    std::string a(Catalogue[i - 1].Name.view()), b(Catalogue[i].Name.view());
    std::transform(a.begin(), a.end(), a.begin(), ::toupper);
    std::transform(b.begin(), b.end(), b.begin(), ::toupper);
    ASSERT_LE(a, b) << i;
  }
  // RecordNo values are 0..count-1, so position i holding record i after three sorts shows no
  // record was lost or repeated.
  SortCatalogue(-1, 1);
  for (int32_t i = 0; i < count; ++i)
    ASSERT_EQ(Catalogue[i].RecordNo, i);
}

// Only the first FolderCount entries are sorted by ParentId; the 100 entries past it must stay
// where they were. Parents range over -2..37, so many folders share one.
TEST(FolderTableSort, OrdersTheUsedPartByParent) {
  DriveInfo drive;
  std::mt19937 random(3);
  for (int i = 0; i < 1000; ++i) {
    FolderInfo folder;
    folder.FolderId = 100 + i;
    folder.ParentId = static_cast<int32_t>(random() % 40) - 2;
    folder.Name = "f" + std::to_string(folder.FolderId);
    drive.FolderTable.push_back(folder);
  }
  drive.FolderCount = 900;
  // Copied before sorting so the tail can be compared afterwards.
  std::vector<FolderInfo> spare(drive.FolderTable.begin() + 900, drive.FolderTable.end());

  SortFolderTable(drive);

  std::vector<int32_t> ids;
  for (int i = 0; i < 900; ++i) {
    if (i > 0) {
      ASSERT_LE(drive.FolderTable[i - 1].ParentId, drive.FolderTable[i].ParentId);
    }
    // A name that still matches its id shows each FolderInfo moved whole.
    EXPECT_EQ(drive.FolderTable[i].Name, "f" + std::to_string(drive.FolderTable[i].FolderId));
    ids.push_back(drive.FolderTable[i].FolderId);
  }
  // The used part held ids 100..999; the sorted ids matching them exactly means the sort only
  // permuted that part.
  std::sort(ids.begin(), ids.end());
  for (int i = 0; i < 900; ++i)
    ASSERT_EQ(ids[i], 100 + i);
  for (int i = 0; i < 100; ++i)
    EXPECT_EQ(drive.FolderTable[900 + i].FolderId, spare[i].FolderId);
}

}  // namespace
}  // namespace kestory

// Ordering large catalogues on keys: texts that tie on their first bytes, values at the edges of
// their range, and the work split between two threads; the order must be the column's order and
// every record must arrive whole, with what it owns.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/catalogue_sort.h"

namespace kestory {
namespace {

unsigned char Upper(char c) {
  unsigned char byte = static_cast<unsigned char>(c);
  return byte >= 'a' && byte <= 'z' ? static_cast<unsigned char>(byte - 32) : byte;
}

// Upper-cased (ASCII letters) ordinal comparison, written out independently of the sort.
int CompareTexts(std::string_view a, std::string_view b) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (Upper(a[i]) != Upper(b[i]))
      return Upper(a[i]) < Upper(b[i]) ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Texts built to tie on their first 24 bytes or to end inside them, in mixed case, with bytes
// above 127 and a zero byte.
std::string MakeText(std::mt19937& random) {
  static const std::string_view kStarts[] = {
      "Quarterly report for the year ",  // 30 bytes: only the tail decides
      "QUARTERLY REPORT FOR THE YEAR ",
      "quarterly report for the y",  // 26 bytes
      "Quarterly report for the",    // exactly 24
      "quarterly",
      "IMG_",
      "",
      "\xc3\xa9t\xc3\xa9 ",
      std::string_view("a\0b", 3)};
  std::string text(kStarts[random() % std::size(kStarts)]);
  size_t tail = random() % 4;
  for (size_t i = 0; i < tail; ++i)
    text += "aAzZ_0\xff"[random() % 7];
  return text;
}

struct Row {
  int32_t record_no;
  std::string name;
  std::string path;
  int8_t status;
  int64_t size;
  double created;
  double modified;
};

// Folder paths: each record's own, or one of a few shared by many records (with a long common
// start and letter-case variants).
enum class Paths { Own, Shared };

std::vector<Row> MakeRows(int32_t count, Paths paths) {
  std::mt19937 random(11);
  const int64_t sizes[] = {std::numeric_limits<int64_t>::min(), -1, 0, 1, 4'294'967'296,
                           std::numeric_limits<int64_t>::max()};
  const double dates[] = {-1e300,  -2.5,      -0.0,  0.0,
                          1.0 / 3, 45'000.75, 1e300, std::numeric_limits<double>::infinity()};
  std::vector<Row> rows;
  for (int32_t i = 0; i < count; ++i) {
    Row row;
    row.record_no = i;
    row.name = MakeText(random);
    row.path = paths == Paths::Own ? "C:\\" + MakeText(random) + "\\"
                                   : "C:\\Users\\Shared folder of the team\\" +
                                         std::string(1, "aAbB"[random() % 4]) + "\\";
    row.status = static_cast<int8_t>(static_cast<int>(random() % 256) - 128);
    row.size = random() % 3 == 0 ? sizes[random() % std::size(sizes)]
                                 : static_cast<int64_t>(random()) - (int64_t{1} << 31);
    row.created = dates[random() % std::size(dates)];
    row.modified = random() % 2 == 0 ? dates[random() % std::size(dates)] : random() / 7.0;
    rows.push_back(row);
  }
  return rows;
}

// Whether a sorts strictly before b for a column and direction.
using Before = std::function<bool(const Row& a, const Row& b)>;

Before ColumnBefore(int column, int direction) {
  bool first = direction == 0;
  switch (column) {
    case 0:
      return [first](const Row& a, const Row& b) {
        return first ? CompareTexts(a.name, b.name) < 0 : CompareTexts(a.name, b.name) > 0;
      };
    case 1:
      return [first](const Row& a, const Row& b) {
        return first ? CompareTexts(a.path, b.path) < 0 : CompareTexts(a.path, b.path) > 0;
      };
    case 2:
      return [first](const Row& a, const Row& b) {
        return first ? a.status > b.status : a.status < b.status;
      };
    case 3:
      return
          [first](const Row& a, const Row& b) { return first ? a.size > b.size : a.size < b.size; };
    case 4:
      return [first](const Row& a, const Row& b) {
        return first ? a.created > b.created : a.created < b.created;
      };
    case 5:
      return [first](const Row& a, const Row& b) {
        return first ? a.modified > b.modified : a.modified < b.modified;
      };
    default:
      return [](const Row& a, const Row& b) { return a.record_no < b.record_no; };
  }
}

class CatalogueKeySortTest : public ::testing::Test {
 protected:
  void TearDown() override { ResetCatalogue(); }

  void Fill(const std::vector<Row>& rows) {
    ResetCatalogue();
    for (const Row& row : rows) {
      FileInfo& record = Catalogue.Prepare();
      record.RecordNo = row.record_no;
      record.Name = PoolName(row.name);
      record.Path = PoolPath(row.path);
      record.Status = row.status;
      record.Size = row.size;
      record.Created = row.created;
      record.Modified = row.modified;
      record.MetaCluster = int64_t{row.record_no} * 3;
      record.DataExtents = new std::vector<int64_t>{row.record_no};
      Catalogue.Commit();
    }
  }

  // Every record is one of the rows, whole, and each row is there once.
  static void ExpectWholeRecords(const std::vector<Row>& rows) {
    std::vector<bool> seen(rows.size(), false);
    ASSERT_EQ(CatalogueCount, static_cast<int32_t>(rows.size()));
    for (int32_t i = 0; i < CatalogueCount; ++i) {
      const FileInfo& record = Catalogue[i];
      ASSERT_GE(record.RecordNo, 0);
      ASSERT_LT(record.RecordNo, CatalogueCount);
      ASSERT_FALSE(seen[record.RecordNo]) << "record " << record.RecordNo << " twice";
      seen[record.RecordNo] = true;
      const Row& row = rows[record.RecordNo];
      ASSERT_EQ(record.Name.view(), row.name);
      ASSERT_EQ(record.Path.view(), row.path);
      ASSERT_EQ(record.Size, row.size);
      ASSERT_EQ(record.MetaCluster, int64_t{row.record_no} * 3);
      ASSERT_NE(record.DataExtents, nullptr);
      ASSERT_EQ(*record.DataExtents, std::vector<int64_t>{row.record_no});
    }
  }

  static void ExpectOrdered(const std::vector<Row>& rows, const Before& before) {
    for (int32_t i = 1; i < CatalogueCount; ++i) {
      const Row& previous = rows[Catalogue[i - 1].RecordNo];
      const Row& current = rows[Catalogue[i].RecordNo];
      ASSERT_FALSE(before(current, previous))
          << "position " << i << ": record " << current.record_no << " after "
          << previous.record_no;
    }
  }
};

struct SplitCase {
  int32_t count;
  int32_t two_threads_from;
  Paths paths;
};

TEST_F(CatalogueKeySortTest, EveryColumnOrdersOnOneThreadAndOnTwo) {
  // One thread, two even halves, two uneven halves.
  const SplitCase splits[] = {{3001, 1'000'000, Paths::Own}, {3000, 64, Paths::Own},
                              {3001, 2, Paths::Own},         {3001, 1'000'000, Paths::Shared},
                              {3000, 64, Paths::Shared},     {3001, 2, Paths::Shared}};
  const std::pair<int, int> columns[] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}, {3, 0},
                                         {3, 1}, {4, 0}, {4, 1}, {5, 0}, {5, 1}, {-1, 1}};
  for (const SplitCase& split : splits) {
    const std::vector<Row> rows = MakeRows(split.count, split.paths);
    for (auto [column, direction] : columns) {
      SCOPED_TRACE(testing::Message()
                   << "count " << split.count << " two threads from " << split.two_threads_from
                   << " column " << column << " direction " << direction);
      // From a shuffled order, so that no column starts out sorted.
      std::vector<Row> shuffled = rows;
      std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(column * 2 + direction + 5));
      Fill(shuffled);
      SortCatalogue(column, direction, split.two_threads_from);
      ExpectWholeRecords(rows);
      ExpectOrdered(rows, ColumnBefore(column, direction));
    }
  }
}

}  // namespace
}  // namespace kestory

// The FAT scan over small volumes built in memory: which entries become catalogue entries, their
// names, paths and fields, the walk's guards (loops, depth, damaged chains and geometry), and the
// recoverability estimate with its claims.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

#include "app/settings.h"
#include "app/text_ids.h"
#include "app/texts.h"
#include "catalogue/catalogue.h"
#include "catalogue/drive_folders.h"
#include "catalogue/scan_session.h"
#include "disk/drives.h"
#include "fat/fat_copy.h"
#include "fat/fat_directory.h"
#include "fat/fat_folders.h"
#include "fat/fat_scan.h"
#include "fat/fat_table.h"
#include "fat_test_image.h"
#include "platform/text_codec.h"
#include "restore/restore_stream.h"
#include "support/recording_front_end.h"

namespace kestory {
namespace {

using testing::FatDate;
using testing::FatEntryBytes;
using testing::FatImageBuilder;
using testing::FatTime;
using testing::LongNameEntries;
using testing::ShortEntry;
using testing::ShortEntryFields;

constexpr char kDeleted = '\xE5';

class FatScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallFrontEnd(&front_end_);
    StopRequested = false;
    FolderFilter.reset();
    Settings.zf = false;
    SecondaryFatChosen = false;
    ResetCatalogue();
    Drives.assign(1, DriveInfo{});
    Drives[0].Letter = 'e';
    CurrentDrive = 0;
  }
  void TearDown() override {
    InstallFrontEnd(nullptr);
    FolderFilter.reset();
    Settings.zf = false;
    ResetCatalogue();
    Drives.clear();
  }

  int32_t Scan(const FatImageBuilder& image, uint8_t fs_type) {
    return ScanBytes(image.Image(), image.TotalBytes(), fs_type);
  }
  int32_t ScanBytes(const std::string& bytes, int64_t total_bytes, uint8_t fs_type) {
    Drives[0].FsType = fs_type;
    Drives[0].TotalBytes = total_bytes;
    return ScanFatVolumeWith(nullptr, MemoryDeviceOpener(bytes));
  }
  // Path + name of every entry.
  std::set<std::string> Listed() const {
    std::set<std::string> names;
    for (int32_t i = 0; i < CatalogueCount; ++i)
      names.insert(Catalogue[i].Path.str() + Catalogue[i].Name.str());
    return names;
  }
  const FileInfo* Entry(const std::string& name) const {
    for (int32_t i = 0; i < CatalogueCount; ++i) {
      if (Catalogue[i].Name.view() == name)
        return &Catalogue[i];
    }
    return nullptr;
  }
  const FolderInfo* DriveFolder(const std::string& name) const {
    for (int32_t i = 0; i < Drives[0].FolderCount; ++i) {
      if (Drives[0].FolderTable[i].Name == name)
        return &Drives[0].FolderTable[i];
    }
    return nullptr;
  }

  testing::RecordingFrontEnd front_end_;
};

ShortEntryFields File(std::string base, std::string extension, uint32_t cluster, uint32_t size) {
  ShortEntryFields fields;
  fields.base = std::move(base);
  fields.extension = std::move(extension);
  fields.cluster = cluster;
  fields.size = size;
  return fields;
}

ShortEntryFields Folder(std::string base, uint32_t cluster) {
  ShortEntryFields fields = File(std::move(base), "", cluster, 0);
  fields.attributes = 0x10;
  return fields;
}

TEST_F(FatScanTest, NamesOfDeletedEntriesInTheFixedRoot) {
  FatImageBuilder image(12, 100);
  image.PutEntries(0, 0, {ShortEntry(File(std::string(1, kDeleted) + "EPORT  ", "DOC", 10, 700))});
  image.PutEntries(0, 1, {ShortEntry(File(std::string(1, kDeleted), "", 20, 10))});
  std::vector<FatEntryBytes> long_name = LongNameEntries(u"Quarterly 2020.txt", 0xE5);
  ASSERT_EQ(long_name.size(), 2u);
  long_name.push_back(ShortEntry(File(std::string(1, kDeleted) + "UARTE~1", "TXT", 30, 40)));
  image.PutEntries(0, 2, long_name);
  image.PutEntries(0, 5, {ShortEntry(File("LIVE", "TXT", 40, 10))});
  ShortEntryFields label = File("VOLUME", "", 0, 0);
  label.attributes = 0x08;
  label.base = std::string(1, kDeleted) + "OLUME";
  image.PutEntries(0, 6, {ShortEntry(label)});
  image.PutEntries(0, 7, {ShortEntry(File(std::string(1, kDeleted) + "A|B", "TXT", 50, 10))});
  image.PutEntries(0, 8, {ShortEntry(File(std::string(1, kDeleted) + "SEEN", "TXT", 60, 10))});
  // Entry 9 (zeros) ends the root; the last entry after it is never read.
  image.PutEntries(0, 10, {ShortEntry(File(std::string(1, kDeleted) + "AFTER", "TXT", 70, 10))});
  image.PutEntries(0, 9, {FatEntryBytes{}});
  ASSERT_EQ(Scan(image, kFsFat), 1);

  const std::string lone = platform::OemToUtf8(std::string(1, kDeleted));
  EXPECT_EQ(Listed(), (std::set<std::string>{"E:\\_EPORT.DOC", "E:\\" + lone,
                                             "E:\\Quarterly 2020.txt", "E:\\_SEEN.TXT"}));
  const FileInfo* report = Entry("_EPORT.DOC");
  ASSERT_NE(report, nullptr);
  EXPECT_EQ(report->Kind, FatEntry);
  EXPECT_EQ(report->DriveLetter, 'e');
  EXPECT_EQ(report->DataStart, 10);
  EXPECT_EQ(report->Size, 700);
  EXPECT_EQ(report->ParentId, RootFolderId);
  EXPECT_EQ(report->MetaCluster, 0);
  EXPECT_EQ(report->MetaOffset, 0);
  EXPECT_EQ(report->SweepSector, -1);
  EXPECT_EQ(report->Status, 100);
  // 2020-01-15 10:00 and 2020-01-16 11:30:04.
  EXPECT_DOUBLE_EQ(report->Created, 43845.0 + 10.0 / 24);
  EXPECT_DOUBLE_EQ(report->Modified, 43846.0 + (11 * 3600 + 30 * 60 + 4) / 86400.0);
  const FileInfo* quarterly = Entry("Quarterly 2020.txt");
  ASSERT_NE(quarterly, nullptr);
  EXPECT_EQ(quarterly->MetaOffset, 2 * 32);  // the first long-name entry of its set
  EXPECT_EQ(quarterly->DataStart, 30);
}

TEST_F(FatScanTest, ShortNamesFollowTheLowerCaseFlags) {
  // Byte 12: 0x08 shows the base name in lower case, 0x10 the extension; a name without an
  // extension has no dot. The same flags on a live folder name the path of the deleted file in
  // it, and on a deleted file its name (with the lost first letter as "_").
  struct Case {
    const char* base;
    const char* extension;
    uint8_t flags;
    const char* listed;
  };
  const Case cases[] = {
      {"BACKUP", "ZIP", 0x18, "E:\\backup.zip\\_ackup.zip"},
      {"BACKUP", "ZIP", 0x08, "E:\\backup.ZIP\\_ackup.ZIP"},
      {"BACKUP", "ZIP", 0x10, "E:\\BACKUP.zip\\_ACKUP.zip"},
      {"BACKUP", "ZIP", 0x00, "E:\\BACKUP.ZIP\\_ACKUP.ZIP"},
      {"README", "", 0x08, "E:\\readme\\_eadme"},
      {"README", "", 0x00, "E:\\README\\_EADME"},
      {"A1_2", "TXT", 0x18, "E:\\a1_2.txt\\_1_2.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.listed);
    ResetCatalogue();
    FatImageBuilder image(12, 100);
    ShortEntryFields folder = Folder(c.base, 30);
    folder.extension = c.extension;
    FatEntryBytes folder_entry = ShortEntry(folder);
    folder_entry[12] = c.flags;
    image.Chain({30});
    image.PutEntries(0, 0, {folder_entry});
    FatEntryBytes deleted =
        ShortEntry(File(std::string(1, kDeleted) + (c.base + 1), c.extension, 10, 100));
    deleted[12] = c.flags;
    std::vector<FatEntryBytes> inside = image.DotEntries(30, 0);
    inside.push_back(deleted);
    image.PutEntries(30, 0, inside);
    ASSERT_EQ(Scan(image, kFsFat), 1);
    EXPECT_EQ(Listed(), (std::set<std::string>{c.listed}));
  }
}

TEST_F(FatScanTest, LongNamesAcrossEntriesAndTheirUnits) {
  FatImageBuilder image(32, 100);
  struct Case {
    std::u16string units;
    std::string name;
  };
  const Case cases[] = {
      {u"Thirteen char", "Thirteen char"},  // exactly one entry, no terminator
      {u"Ünïcödé naïve файл.txt", "Ünïcödé naïve файл.txt"},
      {u"abcd\U0001F600.txt", "abcd\U0001F600.txt"},  // a pair across two groups
      {u"bad \xD800 half", "bad ? half"},
      {u"ends in???", "ends in"},
  };
  size_t slot = 0;
  uint32_t cluster = 10;
  for (const Case& c : cases) {
    std::vector<FatEntryBytes> set = LongNameEntries(c.units, 0xE5);
    set.push_back(ShortEntry(
        File(std::string(1, kDeleted) + "X~" + std::to_string(slot), "TXT", cluster, 10)));
    image.PutEntries(2, slot, set);
    slot += set.size();
    cluster += 2;
  }
  ASSERT_EQ(Scan(image, kFsFat32), 1);
  std::set<std::string> expected;
  for (const Case& c : cases)
    expected.insert("E:\\" + c.name);
  EXPECT_EQ(Listed(), expected);
  EXPECT_EQ(Entry("Thirteen char")->Kind, Fat32Entry);
  EXPECT_EQ(Entry("Thirteen char")->MetaCluster, 2);
}

// Root (cluster 2) of a FAT32 volume:
//   _LD       deleted folder at 3: ".", "..", KEEP.TXT (live), SUB (live folder at 4)
//   SUB       at 4: ".", "..", DEEP.TXT (live), GONE.TXT (deleted)
//   LIVEDIR   live folder at 5: LIVE.TXT, _OLD.TXT (deleted)
//   _EUSED    deleted folder at 6 whose cluster now holds a file's data
//   EMPTY     live folder at 7 with no entries
FatImageBuilder FolderTree() {
  FatImageBuilder image(32, 100);
  image.PutEntries(
      2, 0,
      {ShortEntry(Folder(std::string(1, kDeleted) + "LD", 3)), ShortEntry(Folder("LIVEDIR", 5)),
       ShortEntry(Folder(std::string(1, kDeleted) + "EUSED", 6)), ShortEntry(Folder("EMPTY", 7))});
  image.Chain({5});
  image.Chain({7});
  std::vector<FatEntryBytes> old = image.DotEntries(3, 0);
  old.push_back(ShortEntry(File("KEEP", "TXT", 20, 5)));
  old.push_back(ShortEntry(Folder("SUB", 4)));
  image.PutEntries(3, 0, old);
  std::vector<FatEntryBytes> sub = image.DotEntries(4, 3);
  sub.push_back(ShortEntry(File("DEEP", "TXT", 21, 5)));
  sub.push_back(ShortEntry(File(std::string(1, kDeleted) + "ONE", "TXT", 22, 5)));
  image.PutEntries(4, 0, sub);
  std::vector<FatEntryBytes> live = image.DotEntries(5, 0);
  live.push_back(ShortEntry(File("LIVE", "TXT", 23, 5)));
  live.push_back(ShortEntry(File(std::string(1, kDeleted) + "OLD", "TXT", 24, 5)));
  image.PutEntries(5, 0, live);
  image.PutEntries(6, 0, {ShortEntry(File("NOTADIR", "TXT", 25, 5))});
  return image;
}

TEST_F(FatScanTest, FilesInDeletedFoldersAndTheFoldersOnTheirPaths) {
  ASSERT_EQ(Scan(FolderTree(), kFsFat32), 1);
  EXPECT_EQ(Listed(), (std::set<std::string>{"E:\\_LD\\KEEP.TXT", "E:\\_LD\\SUB\\DEEP.TXT",
                                             "E:\\_LD\\SUB\\_ONE.TXT", "E:\\LIVEDIR\\_OLD.TXT"}));

  // The drive's folder table holds the folders on recorded paths only.
  EXPECT_EQ(Drives[0].FolderCount, 3);
  const FolderInfo* old = DriveFolder("_LD");
  const FolderInfo* sub = DriveFolder("SUB");
  const FolderInfo* live = DriveFolder("LIVEDIR");
  ASSERT_TRUE(old && sub && live);
  EXPECT_TRUE(old->Deleted);
  EXPECT_TRUE(sub->Deleted);
  EXPECT_FALSE(live->Deleted);
  EXPECT_EQ(old->ParentId, RootFolderId);
  EXPECT_EQ(sub->ParentId, old->FolderId);
  EXPECT_EQ(old->Letter, 'e');
  EXPECT_EQ(old->FsCode, kFsFat32);
  EXPECT_EQ(Entry("DEEP.TXT")->ParentId, sub->FolderId);

  // Every directory entered is in the walk's folder list, the empty one and the refused
  // deleted one too; ids are list positions + 5.
  std::map<std::string, int32_t> walked;
  for (size_t i = 0; i < FatFolderList.size(); ++i) {
    walked[FatFolderList[i].Name] = FatFolderList[i].FolderId;
    EXPECT_EQ(FatFolderList[i].FolderId, static_cast<int32_t>(i) + RootFolderId);
  }
  EXPECT_EQ(walked.size(), 6u);
  EXPECT_EQ(walked["E:"], RootFolderId);
  EXPECT_TRUE(walked.count("EMPTY"));
  EXPECT_TRUE(walked.count("_EUSED"));
}

TEST_F(FatScanTest, FolderFilterKeepsFilesBelowItsFolders) {
  struct Case {
    std::vector<std::string> filter;
    std::set<std::string> listed;
  };
  const Case cases[] = {
      {{"e:\\_ld\\sub\\"}, {"E:\\_LD\\SUB\\DEEP.TXT", "E:\\_LD\\SUB\\_ONE.TXT"}},
      {{"E:\\LIVEDIR\\", "X:\\"}, {"E:\\LIVEDIR\\_OLD.TXT"}},
      {{"E:\\NOWHERE\\"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter.front());
    ResetCatalogue();
    Drives[0].FolderCount = 0;
    Drives[0].FolderTable.clear();
    FolderFilter = c.filter;
    ASSERT_EQ(Scan(FolderTree(), kFsFat32), 1);
    EXPECT_EQ(Listed(), c.listed);
  }
}

TEST_F(FatScanTest, ZeroSizedFilesFollowTheSetting) {
  FatImageBuilder image(12, 50);
  image.PutEntries(0, 0, {ShortEntry(File(std::string(1, kDeleted) + "MPTY", "TXT", 0, 0))});
  for (bool zf : {false, true}) {
    SCOPED_TRACE(zf);
    ResetCatalogue();
    Settings.zf = zf;
    ASSERT_EQ(Scan(image, kFsFat), 1);
    ASSERT_EQ(CatalogueCount, zf ? 1 : 0);
    if (zf) {
      EXPECT_EQ(Catalogue[0].Status, 100);
    }
  }
}

TEST_F(FatScanTest, StatusIsTheShareOfFreeClustersNotClaimedByANewerFile) {
  struct File3 {
    const char* name;
    uint32_t cluster;
    uint32_t clusters;
    int day;  // creation day in January 2020
  };
  struct Case {
    const char* what;
    std::vector<File3> files;
    std::vector<int64_t> used;  // clusters with a table value
    std::map<std::string, int> status;
  };
  const Case cases[] = {
      {"two files at 500, 503 in use",
       {{"OLDER", 500, 3, 10}, {"NEWER", 500, 3, 20}},
       {503},
       {{"_OLDER.BIN", 0}, {"_NEWER.BIN", 100}}},
      // The older file's clusters are all the newer one's; the free cluster after them is not
      // the older file's.
      {"two files at 500, 503 free",
       {{"OLDER", 500, 3, 10}, {"NEWER", 500, 3, 20}},
       {},
       {{"_OLDER.BIN", 0}, {"_NEWER.BIN", 100}}},
      {"two clusters, the second a newer file's, the one after free",
       {{"PAIR", 100, 2, 10}, {"TAKER", 101, 1, 20}},
       {},
       {{"_PAIR.BIN", 50}, {"_TAKER.BIN", 100}}},
      {"fifth of ten in use", {{"TEN", 200, 10, 10}}, {204}, {{"_TEN.BIN", 40}}},
      {"first cluster in use",
       {{"FIRST", 300, 3, 20}, {"UNDER", 301, 2, 10}},
       {300},
       {{"_FIRST.BIN", 0}, {"_UNDER.BIN", 100}}},
      {"a live chain's last cluster is in use", {{"ENDS", 400, 3, 10}}, {401}, {{"_ENDS.BIN", 33}}},
      {"overlap from below",
       {{"LOW", 100, 4, 20}, {"HIGH", 102, 4, 10}},
       {},
       {{"_LOW.BIN", 100}, {"_HIGH.BIN", 50}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetCatalogue();
    FatImageBuilder image(32, 600);
    size_t slot = 0;
    for (const File3& file : c.files) {
      ShortEntryFields fields = File(std::string(1, kDeleted) + file.name, "BIN", file.cluster,
                                     file.clusters * 512 - 100);
      fields.created_date = FatDate(2020, 1, file.day);
      image.PutEntries(2, slot++, {ShortEntry(fields)});
    }
    for (int64_t cluster : c.used)
      image.SetFat(cluster, 0x0FFFFFFF);
    ASSERT_EQ(Scan(image, kFsFat32), 1);
    for (const auto& [name, status] : c.status) {
      SCOPED_TRACE(name);
      const FileInfo* entry = Entry(name);
      ASSERT_NE(entry, nullptr);
      EXPECT_EQ(entry->Status, status);
    }
  }
  const auto texts = front_end_.LogTexts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), UiText(text::kAnalyzing)), texts.end());
}

TEST_F(FatScanTest, EqualTimesAreSettledByTheFineByteThenTheFirstCluster) {
  FatImageBuilder image(32, 100);
  ShortEntryFields first = File(std::string(1, kDeleted) + "FINE1", "BIN", 50, 3 * 512);
  ShortEntryFields second = File(std::string(1, kDeleted) + "FINE2", "BIN", 50, 3 * 512);
  first.created_fine = 10;
  second.created_fine = 90;
  ShortEntryFields lower = File(std::string(1, kDeleted) + "LOWC", "BIN", 70, 3 * 512);
  ShortEntryFields upper = File(std::string(1, kDeleted) + "HIGHC", "BIN", 71, 3 * 512);
  image.PutEntries(2, 0,
                   {ShortEntry(first), ShortEntry(second), ShortEntry(lower), ShortEntry(upper)});
  image.SetFat(53, 0x0FFFFFFF);
  image.SetFat(74, 0x0FFFFFFF);
  ASSERT_EQ(Scan(image, kFsFat32), 1);
  EXPECT_EQ(Entry("_FINE1.BIN")->Status, 0);
  EXPECT_EQ(Entry("_FINE2.BIN")->Status, 100);
  // Created in the same 10 ms: written together, so cluster 71, where the other one begins, is
  // not LOWC's, and what follows is not certain for either.
  EXPECT_EQ(Entry("_LOWC.BIN")->Status, 33);
  EXPECT_EQ(Entry("_HIGHC.BIN")->Status, 33);
}

TEST_F(FatScanTest, SameNamedDeletedFilesDoNotShareTheirClaims) {
  // Two deleted DOC.TXT in one folder lose the same first letter: both read _DOC.TXT. The newer
  // one holds cluster 41, which the older one's run reaches.
  FatImageBuilder image(32, 100);
  ShortEntryFields older = File(std::string(1, kDeleted) + "DOC", "TXT", 40, 2 * 512);
  ShortEntryFields newer = File(std::string(1, kDeleted) + "DOC", "TXT", 41, 2 * 512);
  older.created_date = older.modified_date = FatDate(2020, 1, 2);
  newer.created_date = newer.modified_date = FatDate(2020, 1, 9);
  image.PutEntries(2, 0, {ShortEntry(older), ShortEntry(newer)});
  ASSERT_EQ(Scan(image, kFsFat32), 1);
  ASSERT_EQ(CatalogueCount, 2);
  EXPECT_EQ(Catalogue[0].Name.str(), "_DOC.TXT");
  EXPECT_EQ(Catalogue[1].Name.str(), "_DOC.TXT");
  EXPECT_EQ(Catalogue[0].Status, 50);
  EXPECT_EQ(Catalogue[1].Status, 100);
}

// Writes data over the given clusters in turn, a cluster each.
std::string PutOver(FatImageBuilder& image, const std::vector<int64_t>& clusters, int64_t size,
                    char seed) {
  std::string data;
  for (int64_t i = 0; i < size; ++i)
    data.push_back(static_cast<char>(seed + (i / 5) % 19 + (i / 512) * 7));
  for (size_t i = 0; i * 512 < data.size(); ++i) {
    const std::string part = data.substr(i * 512, 512);
    image.Put(image.ClusterOffset(clusters[i]), std::vector<uint8_t>(part.begin(), part.end()));
  }
  return data;
}

TEST_F(FatScanTest, DeletedFilesArePlacedAroundClustersThatAreCertainlyNotTheirs) {
  struct Placed {
    const char* name;
    std::vector<int64_t> clusters;  // where the file's data really is
    int day;                        // creation and last-write day in January 2020
    int status;
    bool identical;  // restored byte for byte
  };
  struct Case {
    const char* what;
    std::vector<Placed> files;
    std::vector<int64_t> live;  // clusters of a live file
  };
  const Case cases[] = {
      {"written around a live file", {{"AROUND", {20, 21, 23, 24}, 5, 50, true}}, {22}},
      // One file's clusters continue after the other's first one: whether a cluster between
      // them is the first or the second file's, only their content could tell. Neither is rated
      // intact.
      {"two files written together, interleaved",
       {{"FIRST", {30, 32, 33}, 5, 33, false}, {"SECOND", {31, 34, 35}, 5, 33, false}},
       {}},
      // The same with an older deleted file that began where the first one's second cluster is:
      // the two were written over it, and neither is rated intact on its cluster.
      {"two files written together over an older deleted file",
       {{"OLDFILL", {32}, 1, 0, false},
        {"FIRST", {30, 32, 33}, 5, 33, false},
        {"SECOND", {31, 34, 35}, 5, 33, false}},
       {}},
      // Two files grown in turns, then a one-cluster and a contiguous file: the two that follow
      // are read as they lie whatever the first two's clusters.
      {"grown in turns, then a single and a contiguous file",
       {{"GROWA", {30, 31, 34, 35}, 5, 50, false},
        {"GROWB", {32, 33, 36, 37}, 5, 25, false},
        {"SINGLE", {38}, 5, 100, true},
        {"WHOLE", {39, 40, 41}, 5, 100, true}},
       {}},
      // A contiguous file written between two rounds of two growing files: each keeps its
      // stretch, and the rest goes to the files started first.
      {"a contiguous file between two files grown in turns",
       {{"GROWA", {30, 31, 36, 37}, 5, 50, true},
        {"GROWB", {32, 33, 38, 39}, 5, 25, true},
        {"BETWEEN", {34, 35}, 5, 50, true}},
       {}},
      // Its first cluster is a live file's now: the rest of it is still there.
      {"first cluster taken by a live file",
       {{"SHADOW", {50, 51, 52, 53, 54, 55, 56, 57, 58, 59}, 5, 30, false}},
       {50}},
      {"first cluster and most of the rest taken by live files",
       {{"MOSTLY", {50, 51, 52, 53, 54, 55, 56, 57, 58, 59}, 5, 20, false}},
       {50, 51, 52, 53, 54, 55, 56, 57}},
      // Not written together: the newer file overwrote the older one's second cluster, whose
      // third cluster stays where it was.
      {"a newer file over an older one",
       {{"OLDER", {40, 41, 42}, 5, 66, false}, {"NEWER", {41}, 9, 100, true}},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetCatalogue();
    FatImageBuilder image(32, 100);
    std::map<std::string, std::string> data;
    size_t slot = 0;
    char seed = 'a';
    for (const Placed& file : c.files) {
      const int64_t size = static_cast<int64_t>(file.clusters.size()) * 512 - 30;
      data[file.name] = PutOver(image, file.clusters, size, seed++);
      ShortEntryFields fields =
          File(std::string(1, kDeleted) + file.name, "BIN", static_cast<uint32_t>(file.clusters[0]),
               static_cast<uint32_t>(size));
      fields.created_date = fields.modified_date = FatDate(2020, 1, file.day);
      fields.created_time = fields.modified_time = FatTime(9, 0, 0);
      image.PutEntries(2, slot++, {ShortEntry(fields)});
    }
    if (!c.live.empty())
      image.Chain(c.live);
    for (int64_t cluster : c.live)
      image.FillData(cluster, 512, 'L');
    ASSERT_EQ(Scan(image, kFsFat32), 1);
    for (const Placed& file : c.files) {
      SCOPED_TRACE(file.name);
      const FileInfo* entry = Entry(std::string("_") + file.name + ".BIN");
      ASSERT_NE(entry, nullptr);
      EXPECT_EQ(entry->Status, file.status);
      RestoreMemoryStream output;
      EXPECT_EQ(CopyFatFile(*entry, output, MemoryDeviceOpener(image.Image())), kRestored);
      EXPECT_EQ(output.Bytes() == data[file.name], file.identical);
    }
  }
}

TEST_F(FatScanTest, ADeletedFolderWhoseChainStayedAllocatedIsWalkedWhenNoFolderTookIt) {
  // KEPT (deleted) at 10: its chain is still allocated and its "." names 10. MOVED (deleted) at
  // 12: allocated, and its "." names cluster 30 (the cluster holds another folder's entries).
  FatImageBuilder image(32, 100);
  image.PutEntries(2, 0,
                   {ShortEntry(Folder(std::string(1, kDeleted) + "KEPT", 10)),
                    ShortEntry(Folder(std::string(1, kDeleted) + "MOVED", 12))});
  image.Chain({10});
  image.Chain({12});
  std::vector<FatEntryBytes> kept = image.DotEntries(10, 0);
  kept.push_back(ShortEntry(File(std::string(1, kDeleted) + "INKEPT", "TXT", 40, 5)));
  image.PutEntries(10, 0, kept);
  std::vector<FatEntryBytes> moved = image.DotEntries(30, 0);
  moved.push_back(ShortEntry(File(std::string(1, kDeleted) + "INMOVED", "TXT", 41, 5)));
  image.PutEntries(12, 0, moved);
  ASSERT_EQ(Scan(image, kFsFat32), 1);
  EXPECT_EQ(Listed(), (std::set<std::string>{"E:\\_KEPT\\_INKEPT.TXT"}));
}

TEST_F(FatScanTest, ARestoreDoesNotReadOnIntoLiveFilesWhenNoFreeClusterIsLeft) {
  // A deleted 3-cluster file at 98 of a volume whose clusters 99 to 101 a live file holds: only
  // its first cluster is found, and the restore says so instead of copying the live file.
  FatImageBuilder image(32, 100);
  const std::string first = image.FillData(98, 512, 'd');
  image.FillData(99, 3 * 512, 'L');
  image.Chain({99, 100, 101});
  image.PutEntries(2, 0, {ShortEntry(File(std::string(1, kDeleted) + "SHORT", "BIN", 98, 1500))});
  ASSERT_EQ(Scan(image, kFsFat32), 1);
  const FileInfo* entry = Entry("_SHORT.BIN");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->Status, 33);
  RestoreMemoryStream output;
  EXPECT_EQ(CopyFatFile(*entry, output, MemoryDeviceOpener(image.Image())), kRestoreDataNotFound);
  EXPECT_EQ(output.Bytes(), first);
}

TEST_F(FatScanTest, TheLastTwoClustersOfADriveHoldData) {
  // The drive reports its 100 data clusters, numbered 2 to 101.
  FatImageBuilder image(32, 100);
  const std::string data = image.FillData(100, 2 * 512, 'q');
  image.PutEntries(2, 0, {ShortEntry(File(std::string(1, kDeleted) + "LAST", "BIN", 100, 1024))});
  ASSERT_EQ(ScanBytes(image.Image(), 100 * 512, kFsFat32), 1);
  const FileInfo* last = Entry("_LAST.BIN");
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->Status, 100);
  RestoreMemoryStream output;
  EXPECT_EQ(CopyFatFile(*last, output, MemoryDeviceOpener(image.Image())), kRestored);
  EXPECT_EQ(output.Bytes(), data);
}

TEST_F(FatScanTest, LoopsInTheTreeAndInChainsEnd) {
  FatImageBuilder image(32, 100);
  image.PutEntries(2, 0, {ShortEntry(Folder("SELF", 3)), ShortEntry(Folder("CYCLE", 4))});
  // SELF: a chain that points to its own cluster; a subfolder entry that names the root again.
  image.SetFat(3, 3);
  std::vector<FatEntryBytes> self = image.DotEntries(3, 0);
  self.push_back(ShortEntry(Folder("BACK", 2)));
  self.push_back(ShortEntry(Folder("AGAIN", 3)));
  for (int i = 0; i < 12; ++i)
    self.push_back(ShortEntry(File(std::string(1, kDeleted) + "S" + std::to_string(i), "TXT",
                                   static_cast<uint32_t>(20 + i), 1)));
  image.PutEntries(3, 0, self);
  // CYCLE: two clusters pointing at each other, both full of live entries.
  image.SetFat(4, 5);
  image.SetFat(5, 4);
  std::vector<FatEntryBytes> full;
  for (int i = 0; i < 16; ++i)
    full.push_back(ShortEntry(File("C" + std::to_string(i), "TXT", 40, 1)));
  image.PutEntries(4, 0, full);
  image.PutEntries(5, 0, full);
  ASSERT_EQ(Scan(image, kFsFat32), 1);
  EXPECT_EQ(CatalogueCount, 12);
  EXPECT_EQ(FatFolderList.size(), 3u);  // the root, SELF and CYCLE, each once
}

// A chain of `levels` folders L1\L2\..., level k at cluster 2 + k, each holding a deleted file
// F<k>.TXT and the next level.
FatImageBuilder NestedFolders(uint32_t levels) {
  FatImageBuilder image(32, levels + 2 * levels + 10);
  image.PutEntries(2, 0, {ShortEntry(Folder("L1", 3))});
  for (uint32_t level = 1; level <= levels; ++level) {
    const uint32_t cluster = 2 + level;
    image.Chain({cluster});
    std::vector<FatEntryBytes> entries = image.DotEntries(cluster, cluster - 1);
    entries.push_back(ShortEntry(File(std::string(1, kDeleted) + "F" + std::to_string(level), "TXT",
                                      levels + 3 + 2 * level, 1)));
    if (level < levels)
      entries.push_back(ShortEntry(Folder("L" + std::to_string(level + 1), cluster + 1)));
    image.PutEntries(cluster, 0, entries);
  }
  return image;
}

TEST_F(FatScanTest, FoldersAreWalkedToAnyDepth) {
  for (uint32_t levels : {17u, 3000u}) {
    SCOPED_TRACE(levels);
    ResetCatalogue();
    Drives[0].FolderCount = 0;
    Drives[0].FolderTable.clear();
    ASSERT_EQ(Scan(NestedFolders(levels), kFsFat32), 1);
    EXPECT_EQ(CatalogueCount, static_cast<int32_t>(levels));
    const FileInfo* deepest = Entry("_F" + std::to_string(levels) + ".TXT");
    ASSERT_NE(deepest, nullptr);
    std::string path = "E:\\";
    for (uint32_t level = 1; level <= levels; ++level)
      path += "L" + std::to_string(level) + "\\";
    EXPECT_EQ(deepest->Path.str(), path);
    EXPECT_EQ(Drives[0].FolderCount, static_cast<int32_t>(levels));
  }
}

TEST_F(FatScanTest, FolderPathsEndAtALoopInTheFolderTable) {
  // Damaged records: two folders that are each other's parent.
  FolderInfo first;
  first.FolderId = 6;
  first.ParentId = 7;
  first.Name = "A";
  FolderInfo second = first;
  second.FolderId = 7;
  second.ParentId = 6;
  second.Name = "B";
  AddDriveFolder(Drives[0], first);
  AddDriveFolder(Drives[0], second);
  ClearFatFolderList();
  EXPECT_EQ(FatFolderPath(6, Drives[0]), "E:\\B\\A\\");
}

TEST_F(FatScanTest, ADeletedFolderWhoseClusterALiveFolderTookIsNotWalked) {
  // A live folder NEW now begins at cluster 10, where the deleted folder OLD began; both
  // begin with ".". Whichever entry comes first, the live files in NEW are not listed as deleted.
  for (bool deleted_first : {true, false}) {
    SCOPED_TRACE(deleted_first);
    ResetCatalogue();
    Drives[0].FolderCount = 0;
    Drives[0].FolderTable.clear();
    FatImageBuilder image(32, 100);
    const FatEntryBytes old_entry = ShortEntry(Folder(std::string(1, kDeleted) + "OLD", 10));
    const FatEntryBytes new_entry = ShortEntry(Folder("NEW", 10));
    image.PutEntries(2, 0, {deleted_first ? old_entry : new_entry});
    image.PutEntries(2, 1, {deleted_first ? new_entry : old_entry});
    image.Chain({10});
    std::vector<FatEntryBytes> folder = image.DotEntries(10, 0);
    folder.push_back(ShortEntry(File("LIVE", "TXT", 20, 5)));
    folder.push_back(ShortEntry(File(std::string(1, kDeleted) + "GONE", "TXT", 21, 5)));
    image.PutEntries(10, 0, folder);
    image.Chain({20});
    ASSERT_EQ(Scan(image, kFsFat32), 1);
    EXPECT_EQ(Listed(), (std::set<std::string>{"E:\\NEW\\_GONE.TXT"}));
    EXPECT_EQ(Entry("_GONE.TXT")->Status, 100);
  }
}

TEST_F(FatScanTest, DamagedChainsAndClustersStayInsideTheVolume) {
  FatImageBuilder image(32, 60);
  image.PutEntries(2, 0,
                   {ShortEntry(Folder("PAST", 5000)),        // past the clusters
                    ShortEntry(Folder("ONE", 1)),            // a reserved cluster
                    ShortEntry(Folder("NEG", 0xFFFFFF00u)),  // negative as a 32-bit number
                    ShortEntry(Folder("CLEARED", 3)),
                    ShortEntry(File(std::string(1, kDeleted) + "FAR", "BIN", 59, 4 * 512)),
                    ShortEntry(File(std::string(1, kDeleted) + "ZERO", "BIN", 0, 512))});
  // CLEARED fills its cluster, and its table entry is 0: the folder ends with its cluster.
  std::vector<FatEntryBytes> cleared = image.DotEntries(3, 0);
  for (int i = 0; i < 14; ++i)
    cleared.push_back(
        ShortEntry(File(std::string(1, kDeleted) + "K" + std::to_string(i), "TXT", 20, 1)));
  image.PutEntries(3, 0, cleared);
  image.PutEntries(4, 0, {ShortEntry(File(std::string(1, kDeleted) + "NEXT", "TXT", 20, 1))});
  ASSERT_EQ(Scan(image, kFsFat32), 1);
  EXPECT_EQ(CatalogueCount, 16);
  EXPECT_EQ(Entry("_NEXT.TXT"), nullptr);
  EXPECT_EQ(Entry("_FAR.BIN")->Status, 75);  // clusters 59 to 61; 62 is past the volume
  EXPECT_EQ(Entry("_ZERO.BIN")->Status, 0);
}

TEST_F(FatScanTest, RefusedBootSectorsAreLoggedAndGiveNoEntries) {
  struct Case {
    const char* what;
    size_t offset;
    uint32_t value;
    size_t width;
  };
  const Case cases[] = {
      {"bytes per sector 0", 11, 0, 2},    {"bytes per sector 8192", 11, 8192, 2},
      {"sectors per cluster 3", 13, 3, 1}, {"reserved 0", 14, 0, 2},
      {"no signature", 510, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FatImageBuilder image = FolderTree();
    testing::PutLe(image.bytes, c.offset, c.value, c.width);
    front_end_.lines.clear();
    EXPECT_EQ(Scan(image, kFsFat32), 0);
    EXPECT_EQ(CatalogueCount, 0);
    const auto texts = front_end_.LogTexts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), UiText(text::kFatBpbVerificationFailed)),
              texts.end());
  }
}

TEST_F(FatScanTest, ReaderFailuresAreLeftToTheReaderToReport) {
  // No sectors per cluster: the sector reader refuses the volume and says so itself.
  FatImageBuilder image = FolderTree();
  image.bytes[13] = 0;
  EXPECT_EQ(Scan(image, kFsFat32), 0);
  const auto texts = front_end_.LogTexts();
  // (the log keeps lines trimmed)
  const std::string zero = UiText(text::kSectorPerClusterZero);
  EXPECT_NE(std::find(texts.begin(), texts.end(), zero.substr(zero.find_first_not_of(' '))),
            texts.end());
  EXPECT_EQ(std::find(texts.begin(), texts.end(), UiText(text::kFatBpbVerificationFailed)),
            texts.end());
  // An empty device reads nothing at all.
  EXPECT_EQ(ScanBytes("", 0, kFsFat32), 0);
  EXPECT_EQ(CatalogueCount, 0);
}

TEST_F(FatScanTest, TruncatedVolumesEndTheWalkWithoutFailing) {
  const std::string whole = FolderTree().Image();
  for (size_t length : {size_t{512}, size_t{4096}, whole.size() / 2, whole.size() - 700}) {
    SCOPED_TRACE(length);
    ResetCatalogue();
    const int32_t result =
        ScanBytes(whole.substr(0, length), static_cast<int64_t>(whole.size()), kFsFat32);
    EXPECT_LE(result, 1);
    EXPECT_LE(CatalogueCount, 4);
  }
}

TEST_F(FatScanTest, DriveWithoutLetterOrDeviceGoesToTheSweep) {
  int32_t sweep_mode = -1;
  RegisterEngine(EngineRole::Sweep, [&](TScanThread*) {
    sweep_mode = SweepMode;
    return 7;
  });
  Drives[0].Letter = '?';
  Drives[0].FsType = kFsFat32;
  EXPECT_EQ(ScanFatVolume(nullptr), 7);
  EXPECT_EQ(sweep_mode, kSweepFat);
  RegisterEngine(EngineRole::Sweep, nullptr);
  EXPECT_EQ(ScanFatVolume(nullptr), 0);
}

}  // namespace
}  // namespace kestory

// The file list's rows for a folder, for every record, for a type and for a category, through
// the filter, and the notices the front end gets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/categories.h"
#include "catalogue/scan_session.h"
#include "catalogue/show_files.h"
#include "catalogue/types_tree.h"
#include "disk/drive_info.h"
#include "support/recording_front_end.h"

namespace kestory {
namespace {

struct Row {
  const char* name;
  char letter;
  int32_t parent;
  int64_t size = 10;
  int8_t drive_index = 0;
};

// Groups: 0 Pictures' "Photo" (.jpg), 1 "Text" (.txt). Categories: 0 Pictures, 1 Notes, 2 Both
// (which names both groups), 3 Uncategorized Files.
constexpr const char* kDocument = R"(<filetypes>
  <group name="Photo" imageindex="1"><file extension=".jpg"/></group>
  <group name="Text" imageindex="2"><file extension=".txt"/></group>
  <category name="Pictures"><group name="Photo"/></category>
  <category name="Notes"><group name="Text"/></category>
  <category name="Both"><group name="Photo"/><group name="Text"/></category>
</filetypes>)";

class ShowFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetCatalogue();
    CurrentFilter = TCustomFilter{};
    ListSelection = TListSelection{};
    Drives.assign(2, DriveInfo{});
    Drives[0].Letter = 'c';
    Drives[1].Letter = 'd';
    LoadCategoriesFrom(kDocument);
    const std::vector<Row> rows = {
        {"root.jpg", 'c', 5},            // 0
        {"a.txt", 'c', 40},              // 1
        {"", 'c', 40},                   // 2: no name, never shown
        {"b.jpg", 'c', 40, 0},           // 3: empty file
        {"sub.txt", 'c', 41},            // 4: a subfolder of 40
        {"other.jpg", 'd', 40},          // 5: same folder id on another drive
        {"notes", 'c', 40},              // 6: no extension
        {"ghost.jpg", 'c', 40, 10, -1},  // 7: not a file
        {"gone.txt", 'e', 5},            // 8: drive no longer listed
    };
    for (const Row& row : rows) {
      FileInfo& record = Catalogue.Prepare();
      record.Name = PoolName(row.name);
      record.DriveLetter = row.letter;
      record.ParentId = row.parent;
      record.Size = row.size;
      record.DriveIndex = row.drive_index;
      record.Status = 100;
      Catalogue.Commit();
    }
    CategorizeCatalogue();
    InstallFrontEnd(&front_);
  }
  void TearDown() override {
    InstallFrontEnd(nullptr);
    ResetCatalogue();
    Drives.clear();
    CurrentFilter = TCustomFilter{};
    ListSelection = TListSelection{};
    LoadCategories();
  }

  testing::RecordingFrontEnd front_;
};

TEST_F(ShowFilesTest, SourcesSelectTheirRecordsInCatalogueOrder) {
  struct Case {
    const char* what;
    int32_t folder;
    char letter;
    uint16_t key;
    std::vector<int32_t> rows;
  };
  const uint16_t photo_key = 1;  // group 0 + 1
  const std::vector<Case> cases = {
      {"drive root folder", 5, 'c', 0, {0}},
      {"folder: own files only, its drive only", 40, 'c', 0, {1, 3, 6}},
      {"folder on the other drive", 40, 'd', 0, {5}},
      {"folder letter in upper case", 40, 'D', 0, {5}},
      {"folder ignores the type key", 40, 'c', photo_key, {1, 3, 6}},
      {"all records", 0, '?', kAllRecordsKey, {0, 1, 3, 4, 5, 6}},
      {"type", 0, '?', photo_key, {0, 3, 5}},
      {"other files", 0, '?', kNoTypeIndex, {6}},
      {"category", 0, '?', CategoryKeyBase + 1, {1, 4}},
      {"category of two types", 0, '?', CategoryKeyBase + 2, {0, 1, 3, 4, 5}},
      {"uncategorized category", 0, '?', CategoryKeyBase + 3, {6}},
      {"unused category key", 0, '?', CategoryKeyBase + 9, {}},
      {"key above the category keys is a type key", 0, '?', 0xFFF0, {}},
  };
  for (const Case& c : cases) {
    ShowFiles(c.folder, c.letter, c.key);
    EXPECT_EQ(ViewIndex, c.rows) << c.what;
  }
}

TEST_F(ShowFilesTest, FilterNarrowsEverySource) {
  CurrentFilter.SizeOn = true;
  CurrentFilter.SizeKind = kFilterAtLeast;
  CurrentFilter.SizeLimit = 0;  // hides b.jpg
  ShowFiles(40, 'c', 0);
  EXPECT_EQ(ViewIndex, (std::vector<int32_t>{1, 6}));
  ShowFiles(0, '?', 1);
  EXPECT_EQ(ViewIndex, (std::vector<int32_t>{0, 5}));
  ShowFiles(0, '?', CategoryKeyBase + 0);
  EXPECT_EQ(ViewIndex, (std::vector<int32_t>{0, 5}));
}

TEST_F(ShowFilesTest, RemembersTheSelectionAndTellsTheFrontEnd) {
  ShowFiles(40, 'c', 7);
  EXPECT_EQ(ListSelection.Folder, 40);
  EXPECT_EQ(ListSelection.Letter, 'c');
  EXPECT_EQ(ListSelection.TypeKey, 7);
  EXPECT_EQ(front_.file_list_notices, (std::vector<std::string>{"clearing", "shown 3"}));

  // A new filter rebuilds the list for the remembered selection, with whole-day dates.
  TCustomFilter filter;
  filter.NameOn = true;
  filter.NameText = "TXT";
  filter.DateFrom = 45000.75;
  filter.DateTo = 45001.25;
  ApplyFilter(filter);
  EXPECT_EQ(CurrentFilter.DateFrom, 45000);
  EXPECT_EQ(CurrentFilter.DateTo, 45001);
  EXPECT_EQ(ViewIndex, (std::vector<int32_t>{1}));
  EXPECT_EQ(front_.file_list_notices,
            (std::vector<std::string>{"clearing", "shown 3", "clearing", "shown 1"}));
}

TEST_F(ShowFilesTest, TypesTreeKeysSelectTheirNodesRecords) {
  TypesTreeNode root = BuildTypesTree();
  auto rows_of = [&](const std::string& text) {
    std::vector<const TypesTreeNode*> pending{&root};
    while (!pending.empty()) {
      const TypesTreeNode* node = pending.back();
      pending.pop_back();
      if (node->Text == text) {
        ShowFiles(0, '?', node->Key);
        return ViewIndex;
      }
      for (const TypesTreeNode& child : node->Children)
        pending.push_back(&child);
    }
    ADD_FAILURE() << "no node " << text;
    return std::vector<int32_t>{};
  };
  // Counts include the records the list does not show (no name, not a file, drive gone).
  EXPECT_EQ(rows_of("My Computer"), (std::vector<int32_t>{0, 1, 3, 4, 5, 6}));
  EXPECT_EQ(rows_of("Pictures (4)"), (std::vector<int32_t>{0, 3, 5}));
  EXPECT_EQ(rows_of("Text (3)"), (std::vector<int32_t>{1, 4}));
  EXPECT_EQ(rows_of("Other Files (2)"), (std::vector<int32_t>{6}));
  EXPECT_EQ(rows_of("Uncategorized Files (2)"), (std::vector<int32_t>{6}));
}

}  // namespace
}  // namespace kestory

namespace kestory {
namespace {

// A list of many records lets window messages through while it is built; a click on another
// folder meanwhile wins: its rows are shown, and the first build ends without a notice.
TEST_F(ShowFilesTest, AListBuildStartedWhileMessagesRunTakesOver) {
  for (int i = 0; i < 200'000; ++i) {
    FileInfo& record = Catalogue.Prepare();
    record.Name = PoolName("bulk.txt");
    record.DriveLetter = 'c';
    record.ParentId = 77;
    record.Status = 100;
    Catalogue.Commit();
  }
  int rounds = 0;
  front_.on_process_messages = [&] {
    if (++rounds == 1)
      ShowFiles(5, 'c', 0);  // the drive's root folder: record 0 only
  };
  ShowFiles(0, '?', kAllRecordsKey);
  front_.on_process_messages = nullptr;

  EXPECT_GE(rounds, 1);
  EXPECT_EQ(ViewIndex, (std::vector<int32_t>{0}));
  EXPECT_EQ(ListSelection.Folder, 5);
  EXPECT_EQ(front_.file_list_notices,
            (std::vector<std::string>{"clearing", "clearing", "shown 1"}));
}

}  // namespace
}  // namespace kestory

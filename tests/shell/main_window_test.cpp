// The main window over a catalogue and scan engines the tests provide: the list model serves
// ViewIndex rows, a scan pass fills the list and the trees and returns the window to idle, Stop
// ends a scan, column clicks sort, and the restore command checks its destination.
#include <gtest/gtest.h>

#include <QBrush>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QToolBox>
#include <QTreeWidget>
#include <filesystem>
#include <thread>

#include "app/settings.h"
#include "app/text_ids.h"
#include "catalogue/catalogue.h"
#include "catalogue/scan_session.h"
#include "catalogue/show_files.h"
#include "disk/drives.h"
#include "restore/data_routines.h"
#include "shell/file_list_model.h"
#include "shell/file_ticks.h"
#include "shell/qt_text.h"
#include "shell_fixture.h"

namespace kestory::shell::testing {
namespace {

// Collects column 0 texts depth first, each node before its children.
std::vector<std::string> TreeTexts(const QTreeWidgetItem* item) {
  std::vector<std::string> texts{FromQt(item->text(0))};
  for (int i = 0; i < item->childCount(); ++i) {
    for (const std::string& text : TreeTexts(item->child(i)))
      texts.push_back(text);
  }
  return texts;
}

class MainWindowTest : public ShellTest {
 protected:
  void TearDown() override {
    // Unregisters the Fat engine so that the next test does not start with the one this test
    // registered.
    RegisterEngine(EngineRole::Fat, nullptr);
    ShellTest::TearDown();
  }
};

TEST_F(MainWindowTest, ListModelServesTheRowsOfViewIndex) {
  // Folder 7 is not the root, so skipped.txt is left out and report.doc becomes row 0.
  AddRecord({"skipped.txt", 1, 100, 7});
  AddRecord({"report.doc", 2048, 55, RootFolderId, 'x', "X:\\Docs\\"});
  AddRecord({"photo.jpg", 300, 0});
  ShowFiles(RootFolderId, 'x', 0);
  FileListModel& model = window_->file_list_model();
  ASSERT_EQ(model.rowCount(), 2);
  EXPECT_EQ(model.columnCount(), kFileListColumnCount);

  struct Cell {
    int row;
    int column;
    std::string text;
  };
  // Status 55 shows as fair and 0 as overwritten. 2048 bytes shows as 2 in kilobytes. The dates
  // are the AddRecord defaults, and the filler column is blank.
  const Cell cells[] = {
      {0, kColumnName, "report.doc"},
      {0, kColumnPath, "X:\\Docs\\"},
      {0, kColumnStatus, UiText(text::kStatusFair)},
      {0, kColumnSize, "2" + UiText(text::kUnitKilobytes)},
      {0, kColumnCreated, "2020-01-01 12:00"},
      {0, kColumnModified, "2020-01-02 06:00"},
      {1, kColumnName, "photo.jpg"},
      {1, kColumnStatus, UiText(text::kStatusOverwritten)},
      {1, kColumnFiller, ""},
  };
  for (const Cell& cell : cells) {
    SCOPED_TRACE(cell.text);
    EXPECT_EQ(FromQt(model.data(model.index(cell.row, cell.column), Qt::DisplayRole).toString()),
              cell.text);
  }
  EXPECT_TRUE(model.data(model.index(0, kColumnName), Qt::DecorationRole).isValid());
  EXPECT_EQ(model.data(model.index(0, kColumnName), Qt::CheckStateRole).toInt(), Qt::Unchecked);
  // A ticked row is drawn on a light blue background, and an unticked row on white.
  Catalogue[ViewIndex[1]].Checked = 1;
  EXPECT_EQ(model.data(model.index(1, kColumnName), Qt::CheckStateRole).toInt(), Qt::Checked);
  EXPECT_EQ(model.data(model.index(1, kColumnName), Qt::BackgroundRole).value<QBrush>().color(),
            QColor(239, 244, 254));
  EXPECT_EQ(model.data(model.index(0, kColumnName), Qt::BackgroundRole).value<QBrush>().color(),
            QColor(Qt::white));
  // The name header carries four leading spaces.
  EXPECT_EQ(FromQt(model.headerData(kColumnName, Qt::Horizontal, Qt::DisplayRole).toString()),
            "    " + UiText(text::kColumnFilename));

  // A row index that points past the catalogue draws nothing.
  ViewIndex[1] = CatalogueCount + 5;
  // An index past CatalogueCount yields an empty QVariant rather than reading outside the
  // catalogue.
  EXPECT_FALSE(model.data(model.index(1, kColumnName), Qt::DisplayRole).isValid());
}

TEST_F(MainWindowTest, ControlCharactersAndBrokenUtf8InFoundNamesShowAsText) {
  AddRecord({std::string("line\nbreak\x01\x7f.txt"), 1});
  AddRecord({std::string("bad\xff\xfe name.doc"), 2, 100, RootFolderId, 'x', "X:\\tab\there\\"});
  AddRecord({"caf\xc3\xa9 \xe2\x80\xa8.txt", 3});
  ShowFiles(0, '?', 0);
  const QString replacement(QChar::ReplacementCharacter);
  // Each control character (\n, \x01, \x7f), each invalid byte (\xff, \xfe) and the U+2028 line
  // separator becomes one replacement character. The valid é is kept.
  EXPECT_EQ(ColumnTexts(kColumnName),
            (std::vector<std::string>{
                FromQt("line" + replacement + "break" + replacement + replacement + ".txt"),
                FromQt("bad" + replacement + replacement + " name.doc"),
                FromQt(QString::fromUtf8("caf\xc3\xa9 ") + replacement + ".txt")}));
  // The tab inside the path is replaced the same way.
  EXPECT_EQ(ColumnTexts(kColumnPath)[1], FromQt("X:\\tab" + replacement + "here\\"));
}

TEST_F(MainWindowTest, ColumnClicksSortAndTheSameClickTwiceDoesNothing) {
  AddRecord({"b.txt", 30});
  AddRecord({"a.txt", 10});
  AddRecord({"c.txt", 20});
  ShowFiles(0, '?', 0);
  // The control's ascending setting puts the largest size first.
  window_->SortByColumn(kColumnSize, true);
  EXPECT_EQ(ColumnTexts(kColumnName), (std::vector<std::string>{"b.txt", "c.txt", "a.txt"}));
  // Passing false with the name column orders the names c, b, a.
  window_->SortByColumn(kColumnName, false);
  EXPECT_EQ(ColumnTexts(kColumnName), (std::vector<std::string>{"c.txt", "b.txt", "a.txt"}));
  // The same column and direction again leaves the catalogue as it is.
  Catalogue[0].Name = PoolName("0.txt");
  window_->SortByColumn(kColumnName, false);
  EXPECT_EQ(ColumnTexts(kColumnName), (std::vector<std::string>{"0.txt", "b.txt", "a.txt"}));
}

// An engine that catalogues two files in the root and one in a folder "Docs" (id 40).
int32_t TwoFolderEngine(TScanThread* thread) {
  DriveInfo& drive = Drives[CurrentDrive];
  ReportLog(thread, "engine ran");
  auto add = [&](const char* name, int32_t parent, int64_t size) {
    // Each record is filled between Prepare and Commit.
    FileInfo& record = Catalogue.Prepare();
    record.Name = PoolName(name);
    // Subtracting 32 turns the lowercase ASCII drive letter into capital form, so 'x' gives "X:\".
    record.Path = PoolPath(std::string(1, static_cast<char>(drive.Letter - 32)) + ":\\");
    record.ParentId = parent;
    record.Size = size;
    record.Status = 100;
    record.DriveLetter = drive.Letter;
    record.DriveIndex = static_cast<int8_t>(CurrentDrive);
    record.Kind = FatEntry;
    Catalogue.Commit();
  };
  add("one.jpg", RootFolderId, 10);
  add("two.txt", RootFolderId, 20);
  add("three.doc", 40, 30);
  FolderInfo docs;
  docs.FolderId = 40;
  docs.ParentId = RootFolderId;
  docs.Letter = drive.Letter;
  docs.Name = "Docs";
  // Folder 40 is three.doc's parent, so the tree shows Docs under the drive with that file in it.
  drive.FolderTable = {docs};
  drive.FolderCount = 1;
  ReportProgress(thread, 100);
  return 1;
}

TEST_F(MainWindowTest, ScanPassFillsTheListAndTheTreesAndReturnsToIdle) {
  Drives = {FatDrive('x', true)};
  RegisterEngine(EngineRole::Fat, TwoFolderEngine);
  window_->FillDriveTree();
  // The scan has finished by the time StartScanCommand returns, so the checks below see the idle
  // window.
  window_->StartScanCommand();

  EXPECT_FALSE(ScanRunning());
  EXPECT_EQ(FromQt(window_->scan_button().text()), UiText(text::kStartScan));
  EXPECT_TRUE(window_->restore_button().isEnabled());
  EXPECT_FALSE(window_->stop_button().isEnabled());
  EXPECT_TRUE(LogHas("engine ran"));
  EXPECT_TRUE(LogHas(UiText(text::kScanComplete, "3")));
  EXPECT_FALSE(LogHas(UiText(text::kBuildingList)));

  // The list shows everything found; the Folders tree holds the drive and its folder.
  EXPECT_EQ(window_->file_list_model().rowCount(), 3);
  ASSERT_EQ(window_->folder_tree().topLevelItemCount(), 1);
  // The Folders tree holds the computer node, then the drive, then Docs.
  EXPECT_EQ(TreeTexts(window_->folder_tree().topLevelItem(0)),
            (std::vector<std::string>{UiText(text::kMyComputer), "X:\\", "Docs"}));
  ASSERT_EQ(window_->types_tree().topLevelItemCount(), 1);
  EXPECT_GT(window_->types_tree().topLevelItem(0)->childCount(), 0);

  // Choosing a category shows as many rows as its node counts ("Name (count)").
  QTreeWidgetItem* types_root = window_->types_tree().topLevelItem(0);
  for (int i = 0; i < types_root->childCount(); ++i) {
    QTreeWidgetItem* category = types_root->child(i);
    SCOPED_TRACE(FromQt(category->text(0)));
    EXPECT_TRUE(category->font(0).bold());
    window_->types_tree().setCurrentItem(category);
    QString caption = category->text(0);
    // For a caption such as "Images (12)", mid starts after '(' and takes size - open - 2
    // characters, which leaves out ')' and gives 12.
    qsizetype open = caption.lastIndexOf('(');
    int count = caption.mid(open + 1, caption.size() - open - 2).toInt();
    EXPECT_EQ(window_->file_list_model().rowCount(), count);
  }

  // Choosing a folder shows its own files; the drive node shows the root folder's.
  QTreeWidgetItem* drive_node = window_->folder_tree().topLevelItem(0)->child(0);
  window_->folder_tree().setCurrentItem(drive_node->child(0));
  EXPECT_EQ(ColumnTexts(kColumnName), (std::vector<std::string>{"three.doc"}));
  window_->folder_tree().setCurrentItem(drive_node);
  EXPECT_EQ(ColumnTexts(kColumnName), (std::vector<std::string>{"one.jpg", "two.txt"}));

  // Opening the Types panel shows its selected node's files again, the Folders panel its folder's.
  // (a category whose row count differs from the drive node's two rows)
  int category_rows = 0;
  // The loop looks for a category whose row count is neither 0 nor the drive node's 2, so that
  // switching panels visibly changes the list.
  for (int i = 0; i < types_root->childCount() && (category_rows == 0 || category_rows == 2); ++i) {
    window_->types_tree().setCurrentItem(types_root->child(i));
    category_rows = window_->file_list_model().rowCount();
  }
  ASSERT_NE(category_rows, 2);
  window_->folder_tree().setCurrentItem(drive_node);
  // Index 2 is the Types panel and index 1 the Folders panel.
  window_->navigation().setCurrentIndex(2);
  EXPECT_EQ(window_->file_list_model().rowCount(), category_rows);
  window_->navigation().setCurrentIndex(1);
  EXPECT_EQ(ColumnTexts(kColumnName), (std::vector<std::string>{"one.jpg", "two.txt"}));

  // Ticking the root folder shown for the drive node adds one.jpg and two.txt: 10 + 20 = 30.
  window_->TickCurrentFolder(true);
  EXPECT_EQ(SelectedTotal, 30);

  // A new scan forgets the ticks and the total.
  window_->StartScanCommand();
  EXPECT_EQ(SelectedTotal, 0);
  EXPECT_TRUE(window_->total_label().isHidden());
}

TEST_F(MainWindowTest, DriveTreeMarksFollowClicksAndTheMenu) {
  // The second argument sets Drives[i].Selected. The marks lambda also checks that each tree tick
  // matches it.
  Drives = {FatDrive('x', true), FatDrive('y', false), FatDrive('z', false)};
  window_->FillDriveTree();
  auto marks = [&] {
    std::string text;
    QTreeWidgetItem* root = window_->drive_tree().topLevelItem(0);
    for (size_t i = 0; i < Drives.size(); ++i) {
      bool ticked = root->child(static_cast<int>(i))->checkState(0) == Qt::Checked;
      EXPECT_EQ(ticked, Drives[i].Selected);
      text += ticked ? 'x' : '.';
    }
    return text;
  };
  EXPECT_EQ(marks(), "x..");
  window_->ToggleDrive(1);
  EXPECT_EQ(marks(), "xx.");
  window_->ChangeDriveMarks(DriveMarks::Reverse);
  // Reverse flips every drive, so "xx." becomes "..x".
  EXPECT_EQ(marks(), "..x");
  window_->ChangeDriveMarks(DriveMarks::SelectAll);
  EXPECT_EQ(marks(), "xxx");
  window_->ChangeDriveMarks(DriveMarks::UnselectAll);
  EXPECT_EQ(marks(), "...");
}

TEST_F(MainWindowTest, StopEndsTheScanAndSkipsTheRemainingDrives) {
  Drives = {FatDrive('x', true), FatDrive('y', true)};
  // The scan keeps the event loop running, so the 5 ms timer can press Stop as soon as the first
  // engine logs its line.
  RegisterEngine(EngineRole::Fat, EngineUntilStopped);
  // Stop is pressed once the first drive's engine is running, from the window's event loop.
  QTimer stopper;
  QObject::connect(&stopper, &QTimer::timeout, [&] {
    if (LogHas(kEngineRunningLine) && window_->stop_button().isEnabled())
      window_->stop_button().click();
  });
  stopper.start(5);
  window_->StartScanCommand();
  stopper.stop();

  QStringList lines = window_->StatusLines();
  // A single running line and no "Y:\" scan line show the second drive never started.
  EXPECT_EQ(lines.count(ToQt(kEngineRunningLine)), 1);  // the second drive never started
  EXPECT_TRUE(lines.contains(ToQt(UiText(text::kProcessInterrupted))));
  EXPECT_FALSE(
      lines.contains(ToQt(UiText(text::kScanPrefix) + "Y:\\" + UiText(text::kScanEllipsis))));
  EXPECT_FALSE(ScanRunning());
  EXPECT_EQ(FromQt(window_->scan_button().text()), UiText(text::kStartScan));
  EXPECT_FALSE(window_->stop_button().isEnabled());
}

TEST_F(MainWindowTest, RestoreRefusesAnEmptyDestination) {
  Drives = {FatDrive('x', true)};
  RegisterEngine(EngineRole::Fat, TwoFolderEngine);
  window_->StartScanCommand();
  window_->TickAllFiles(true);
  // A destination of only spaces counts as empty.
  window_->destination_edit().setText("   ");
  message_titles_.clear();
  message_texts_.clear();
  window_->RestoreCommand();
  ASSERT_EQ(message_texts_.size(), 1u);
  EXPECT_EQ(message_texts_[0], UiText(text::kSpecifyDestination));
  EXPECT_EQ(message_titles_[0], ProgramTitle());
  EXPECT_FALSE(LogHas(UiText(text::kStartUndelete)));
  // The three files of 10 + 20 + 30 stay ticked, since no restore started.
  EXPECT_EQ(SelectedTotal, 60);
  EXPECT_FALSE(window_->Restoring());
}

TEST_F(MainWindowTest, RestoreButtonPressedDuringARestoreStopsIt) {
  AddRecord({"a.txt", 100});
  AddRecord({"b.txt", 200});
  AddRecord({"c.txt", 400});
  window_->SetScanState(false);  // idle with records: the restore button is enabled
  ShowFiles(0, '?', 0);
  // The ticked files total 100 + 200 + 400 = 700.
  window_->TickAllFiles(true);
  kestory::testing::TempDir destination;
  window_->destination_edit().setText(ToQt(destination.path()));
  // The first file's copy presses the button again, as a user pressing "Stop" would.
  int copies = 0;
  RegisterDataRoutine(FatEntry, [&](const FileInfo& entry, RestoreStream& output) {
    ++copies;
    EXPECT_TRUE(window_->Restoring());
    EXPECT_EQ(FromQt(window_->restore_button().text()), UiText(text::kStop));
    // The click lands during the first copy, which still completes.
    window_->restore_button().click();
    std::string data(static_cast<size_t>(entry.Size), 'k');
    output.Write(data.data(), entry.Size);
    return kRestored;
  });
  window_->RestoreCommand();
  // Unregisters the routine so later tests restore with their own.
  RegisterDataRoutine(FatEntry, nullptr);

  EXPECT_EQ(copies, 1);
  EXPECT_EQ(window_->StatusLines().last(), QtText(text::kUndeleteInterrupted));
  // Only a.txt was restored and unticked, leaving 700 - 100 = 600.
  EXPECT_EQ(SelectedTotal, 600);  // b.txt and c.txt keep their ticks
  EXPECT_FALSE(window_->Restoring());
  EXPECT_EQ(FromQt(window_->restore_button().text()), UiText(text::kRecoverFile));
  EXPECT_TRUE(std::filesystem::exists(destination.File("a.txt")));
}

TEST_F(MainWindowTest, DestinationBoxCommitsOnlyAnExistingFolder) {
  kestory::testing::TempDir root;
  kestory::testing::WriteFileBytes(root.File("file"), "x");
  std::filesystem::create_directory(root.File("existing"));
  Settings.path = root.path();
  SaveSettings(kSettingsGroupGeneral);
  struct Case {
    const char* name;
    std::string typed;
    MessageAnswer answer;
    std::vector<int> messages;  // text ids of the message boxes, in order
    std::string committed;      // the box's text and the stored destination afterwards
  };
  // "file/sub" cannot be made because "file" is a plain file.
  const Case cases[] = {
      {"an existing folder is stored",
       root.File("existing"),
       MessageAnswer::Yes,
       {},
       root.File("existing")},
      {"Yes creates the missing folders",
       root.File("new/deeper"),
       MessageAnswer::Yes,
       {text::kCreateFolderQuestion},
       root.File("new/deeper")},
      {"No puts the stored folder back",
       root.File("other"),
       MessageAnswer::No,
       {text::kCreateFolderQuestion},
       root.path()},
      {"a folder that cannot be made puts the stored folder back",
       root.File("file/sub"),
       MessageAnswer::Yes,
       {text::kCreateFolderQuestion, text::kCreateFolderFailed},
       root.path()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The stored folder is reset in every case so that the put-back cases compare against root.
    Settings.path = root.path();
    SaveSettings(kSettingsGroupGeneral);
    message_texts_.clear();
    // answer_ is how the fixture replies to the create-folder question.
    answer_ = c.answer;
    window_->destination_edit().setText(ToQt(c.typed));
    window_->CommitDestination();
    std::vector<std::string> expected_messages;
    for (int id : c.messages)
      expected_messages.push_back(UiText(id));
    EXPECT_EQ(message_texts_, expected_messages);
    EXPECT_EQ(FromQt(window_->destination_edit().text()), c.committed);
    // Reloading the settings confirms the folder was stored, not only shown in the box.
    LoadSettings();
    EXPECT_EQ(Settings.path, c.committed);
  }
  // Yes left the new folders in place, and No created nothing.
  EXPECT_TRUE(std::filesystem::is_directory(root.File("new/deeper")));
  EXPECT_FALSE(std::filesystem::exists(root.File("other")));
}

}  // namespace
}  // namespace kestory::shell::testing

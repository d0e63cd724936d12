/*
 * Sets up a main window for each test over a catalogue the test fills itself, and takes it down
 * again. SetUp saves the settings, points the store at a temporary file, empties the catalogue and
 * ticks, and leaves one selected FAT drive X: in the list. It also answers every message box
 * through a hook that records the title and text and returns answer_. TearDown undoes this,
 * destroying the window before the catalogue is emptied. AddRecord adds records through the
 * catalogue's Prepare and Commit pair.
 */
#include "shell_fixture.h"

#include <chrono>
#include <thread>

#include "catalogue/cat_string.h"
#include "catalogue/catalogue.h"
#include "catalogue/scan_session.h"
#include "disk/drives.h"
#include "shell/file_list_model.h"
#include "shell/file_ticks.h"
#include "shell/qt_front_end.h"
#include "shell/qt_text.h"

namespace kestory::shell::testing {

// The running line is logged before polling, so a test can wait for it to know the engine has
// begun. StopRequested is then checked every 2 ms, and TearDown clears it so the next test's
// engine does not stop at once.
int32_t EngineUntilStopped(TScanThread* thread) {
  ReportLog(thread, kEngineRunningLine);
  while (!StopRequested)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return 1;
}

void ShellTest::SetUp() {
  // The settings are copied before the store path changes, so TearDown can bring back what the
  // test changed.
  saved_settings_ = Settings;
  SetSettingsStorePath(settings_folder_.File("Kestory.reg"));
  ResetCatalogue();
  // The records AddRecord makes are on X:, which the list shows only while it is a drive.
  Drives = {FatDrive('x', true)};
  // An empty hook keeps the drive list exactly as the test set it; TearDown puts back the hook
  // that really refreshes.
  RefreshDrivesHook = [] {};
  ResetTicks();
  window_ = std::make_unique<Ttool>();
  window_->front_end().SetMessageHook(
      [this](const std::string& title, const std::string& text, int, MessageButtons) {
        message_titles_.push_back(title);
        message_texts_.push_back(text);
        return answer_;
      });
}

void ShellTest::TearDown() {
  window_.reset();
  ResetCatalogue();
  Drives.clear();
  RefreshDrivesHook = [] { RefreshDrives(); };
  Settings = saved_settings_;
  StopRequested = false;
}

void ShellTest::AddRecord(const RecordSpec& spec) {
  FileInfo& record = Catalogue.Prepare();
  record.Name = PoolName(spec.name);
  record.Path = PoolPath(spec.path);
  record.Size = spec.size;
  record.Status = spec.status;
  record.ParentId = spec.parent;
  record.DriveLetter = spec.letter;
  record.Kind = FatEntry;
  // CatalogueCount is read before Commit, so RecordNo takes the count as it was before this
  // record.
  record.RecordNo = CatalogueCount;
  record.Created = 43831.5;    // 2020-01-01 12:00
  record.Modified = 43832.25;  // 2020-01-02 06:00
  Catalogue.Commit();
}

DriveInfo ShellTest::FatDrive(char letter, bool selected) {
  DriveInfo drive;
  drive.Letter = letter;
  // The label is the upper-case letter and a root, so 'x' gives "X:\".
  drive.Label = std::string(1, static_cast<char>(letter - 'a' + 'A')) + ":\\";
  drive.FsType = kFsFat;
  drive.FsName = "FAT16";
  drive.MediaKind = kMediaRemovable;
  drive.Selected = selected;
  drive.SizeMB = 32;
  return drive;
}

std::vector<std::string> ShellTest::ColumnTexts(int column) const {
  std::vector<std::string> texts;
  FileListModel& model = window_->file_list_model();
  for (int row = 0; row < model.rowCount(); ++row)
    texts.push_back(FromQt(model.data(model.index(row, column), Qt::DisplayRole).toString()));
  return texts;
}

bool ShellTest::LogHas(const std::string& text) const {
  return window_->StatusLines().contains(ToQt(text));
}

}  // namespace kestory::shell::testing

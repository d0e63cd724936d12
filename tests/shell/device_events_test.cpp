// Drives plugged in and pulled out while the window is open: an arrival with nothing listed selects
// the new drive at once, an arrival while files are listed asks to rescan 15 ticks later and only
// while nothing runs, a removal drops the drive and its files, and a removal during a scan waits
// until the scan has ended. Attached images stand in for the devices.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <QTreeWidget>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "app/text_ids.h"
#include "app/texts.h"
#include "catalogue/catalogue.h"
#include "catalogue/scan_session.h"
#include "catalogue/show_files.h"
#include "disk/drives.h"
#include "platform/volumes.h"
#include "shell/device_watcher.h"
#include "shell/file_list_model.h"
#include "shell_fixture.h"
#include "support/shell_command.h"

namespace kestory::shell::testing {
namespace {

using kestory::testing::FixturePath;

// Letters come back in upper case and in letter order, whatever order the table entries are
// written in. A letter that now maps to another device counts as both arrived and removed.
TEST(LetterTableChanges, NameTheLettersThatCameAndWent) {
  using Table = std::map<char, std::string>;
  struct Case {
    const char* what;
    Table before;
    Table after;
    std::string arrived;
    std::string removed;
  };
  const Case cases[] = {
      {"unchanged", {{'c', "/dev/sda1"}}, {{'c', "/dev/sda1"}}, "", ""},
      {"two plugged in",
       {{'c', "/dev/sda1"}},
       {{'c', "/dev/sda1"}, {'f', "/dev/sdc1"}, {'e', "/dev/sdb1"}},
       "EF",
       ""},
      {"one pulled out", {{'c', "/dev/sda1"}, {'e', "/dev/sdb1"}}, {{'c', "/dev/sda1"}}, "", "E"},
      {"letter now another volume", {{'e', "/dev/sdb1"}}, {{'e', "/dev/sdc1"}}, "E", "E"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LetterChanges changes = CompareLetterTables(c.before, c.after);
    EXPECT_EQ(changes.arrived, c.arrived);
    EXPECT_EQ(changes.removed, c.removed);
  }
}

// Attached fixture images are the only drives, because machine devices are switched off. The
// watcher's two signals append letters to arrived_ and removed_.
class DeviceEventsTest : public ShellTest {
 protected:
  void SetUp() override {
    // The skip comes before ShellTest::SetUp, so window_ stays null, and TearDown checks that
    // before undoing anything.
    if (!std::filesystem::exists(FixturePath("fat16.img")))
      GTEST_SKIP() << "fixture images not built";
    ShellTest::SetUp();
    platform::SetIncludeMachineDevices(false);
    platform::DetachAllImages();
    // The tests tick Timer1 themselves: the window's repeating timers stand still.
    for (QTimer* timer : window_->findChildren<QTimer*>(Qt::FindDirectChildrenOnly)) {
      // Only repeating timers are stopped; single-shot ones are left to fire.
      if (!timer->isSingleShot())
        timer->stop();
    }
    watcher_ = std::make_unique<DeviceWatcher>();
    QObject::connect(watcher_.get(), &DeviceWatcher::DrivesArrived,
                     [this](const std::string& letters) { arrived_ += letters; });
    QObject::connect(watcher_.get(), &DeviceWatcher::DrivesRemoved,
                     [this](const std::string& letters) { removed_ += letters; });
  }
  // The watcher is destroyed first so that no signal reaches the members while the rest is undone.
  // RestoreRunning is cleared because a test sets it. The drive enumeration is run again after the
  // images are detached, and machine devices are switched back on.
  void TearDown() override {
    if (window_ == nullptr)
      return;
    watcher_.reset();
    RegisterEngine(EngineRole::Fat, nullptr);
    RestoreRunning = false;
    ShellTest::TearDown();
    platform::DetachAllImages();
    platform::EnumerateSystem();
    platform::SetIncludeMachineDevices(true);
  }

  // Attaches fixture images and takes them into the drive list (as at start-up).
  void AttachAtStart(std::initializer_list<const char*> images) {
    for (const char* image : images)
      ASSERT_TRUE(platform::AttachImage(FixturePath(image)));
    RefreshDrives();
    window_->FillDriveTree();
  }
  // Plugs an image in or pulls it out and lets the watcher work out the letters.
  std::string PlugIn(const char* image) {
    EXPECT_TRUE(platform::AttachImage(FixturePath(image)));
    // arrived_ is cleared after attaching and before the check, so only this check's letters are
    // returned.
    arrived_.clear();
    watcher_->CheckLetters();
    return arrived_;
  }
  std::string PullOut(const char* image) {
    platform::DetachImage(FixturePath(image));
    removed_.clear();
    watcher_->CheckLetters();
    return removed_;
  }
  // The result is -1 when the image's canonical path matches no VolumePath, that is, when the
  // image is not yet, or no longer, in Drives.
  static int DriveOfImage(const char* image) {
    std::string path = std::filesystem::canonical(FixturePath(image)).string();
    for (size_t i = 0; i < Drives.size(); ++i) {
      if (Drives[i].VolumePath == path)
        return static_cast<int>(i);
    }
    return -1;
  }
  int DriveNodeCount() const { return window_->drive_tree().topLevelItem(0)->childCount(); }
  static void AddRecordOn(const char* name, int drive) {
    AddRecord({name, 10, 100, RootFolderId, Drives[drive].Letter, "X:\\"});
    // DriveIndex is set on the record just added, the last one in the catalogue.
    Catalogue[CatalogueCount - 1].DriveIndex = static_cast<int8_t>(drive);
  }

  std::unique_ptr<DeviceWatcher> watcher_;
  std::string arrived_;
  std::string removed_;
};

TEST_F(DeviceEventsTest, WatcherIsQuietUntilTheLettersChange) {
  AttachAtStart({"fat16.img"});
  watcher_->CheckLetters();
  EXPECT_EQ(arrived_, "");
  EXPECT_EQ(removed_, "");
  // Without netlink the monitor does not listen, and nothing else changes.
  QCoreApplication::processEvents();
  EXPECT_EQ(arrived_, "");
}

TEST_F(DeviceEventsTest, ArrivalWithNothingListedSelectsTheNewDriveWithoutAsking) {
  // All drives are unticked and then fat16 is ticked, so the marks before the arrival are known.
  // The new drive must be ticked at once, the others keep their marks, and no countdown or
  // question follows.
  AttachAtStart({"fat16.img", "fat12.img"});
  window_->ChangeDriveMarks(DriveMarks::UnselectAll);
  window_->ToggleDrive(DriveOfImage("fat16.img"));

  std::string letter = PlugIn("fat32.img");
  ASSERT_EQ(letter.size(), 1u);
  window_->DrivesArrived(letter);

  EXPECT_TRUE(LogHas(UiText(text::kDriveConnected, letter + ":")));
  ASSERT_EQ(Drives.size(), 3u);
  EXPECT_TRUE(Drives[DriveOfImage("fat32.img")].Selected);
  EXPECT_TRUE(Drives[DriveOfImage("fat16.img")].Selected);
  EXPECT_FALSE(Drives[DriveOfImage("fat12.img")].Selected);
  EXPECT_EQ(window_->drive_tree().topLevelItem(0)->child(DriveOfImage("fat32.img"))->checkState(0),
            Qt::Checked);
  EXPECT_EQ(window_->pending_drive_letters(), "");
  EXPECT_EQ(window_->rescan_countdown(), 0);
  EXPECT_TRUE(message_texts_.empty());
}

TEST_F(DeviceEventsTest, ArrivalWhileFilesAreListedAsksAfterFifteenIdleTicksAndScansOnYes) {
  RegisterEngine(EngineRole::Fat, [](TScanThread* thread) {
    ReportLog(thread, "engine ran");
    return 1;
  });
  // The rescan goes through RefreshDrivesHook, so the drive list is read again before the scan.
  RefreshDrivesHook = [] { RefreshDrives(); };
  Settings.sms = Settings.rs = Settings.ds = false;
  AttachAtStart({"fat16.img"});
  AddRecordOn("found.txt", 0);
  // Listing the record puts files in the list, which sends the arrival down the countdown path.
  ShowFiles(0, '?', 0);

  std::string letter = PlugIn("fat32.img");
  ASSERT_EQ(letter.size(), 1u);
  window_->DrivesArrived(letter);
  EXPECT_EQ(window_->rescan_countdown(), 15);
  EXPECT_EQ(window_->pending_drive_letters(), letter);
  EXPECT_EQ(DriveOfImage("fat32.img"), -1);  // not listed before the question

  // A restore in progress holds the countdown.
  RestoreRunning = true;
  // Thirty ticks with a restore running leave the countdown at 15, so it only counts while nothing
  // runs.
  for (int tick = 0; tick < 30; ++tick)
    window_->Timer1Tick();
  QCoreApplication::processEvents();
  EXPECT_EQ(window_->rescan_countdown(), 15);
  RestoreRunning = false;

  // Fourteen idle ticks take the countdown from 15 to 1 without asking; the fifteenth tick asks.
  for (int tick = 0; tick < 14; ++tick)
    window_->Timer1Tick();
  QCoreApplication::processEvents();
  EXPECT_EQ(window_->rescan_countdown(), 1);
  EXPECT_TRUE(message_texts_.empty());

  answer_ = MessageAnswer::Yes;
  window_->Timer1Tick();
  QCoreApplication::processEvents();
  ASSERT_EQ(message_texts_.size(), 1u);
  EXPECT_EQ(message_titles_[0], UiText(text::kNewDeviceTitle));
  EXPECT_EQ(message_texts_[0], UiText(text::kNewDeviceQuestion));
  EXPECT_EQ(window_->rescan_countdown(), 0);
  EXPECT_EQ(window_->pending_drive_letters(), "");
  // After Yes the new drive is listed and ticked, and the scan that ran ends on its letter.
  ASSERT_GE(DriveOfImage("fat32.img"), 0);
  EXPECT_TRUE(Drives[DriveOfImage("fat32.img")].Selected);
  EXPECT_TRUE(LogHas(UiText(text::kEndScanPrefix) + letter + ":\\"));
  EXPECT_FALSE(ScanRunning());
}

TEST_F(DeviceEventsTest, NoToTheRescanQuestionLeavesListAndDrivesAlone) {
  AttachAtStart({"fat16.img"});
  AddRecordOn("found.txt", 0);
  std::string letter = PlugIn("fat32.img");
  window_->DrivesArrived(letter);
  answer_ = MessageAnswer::No;
  for (int tick = 0; tick < 15; ++tick)
    window_->Timer1Tick();
  QCoreApplication::processEvents();
  // After No, the catalogue and drive list are unchanged, but the pending letters are kept.
  ASSERT_EQ(message_texts_.size(), 1u);
  EXPECT_EQ(CatalogueCount, 1);
  EXPECT_EQ(DriveOfImage("fat32.img"), -1);
  EXPECT_EQ(window_->pending_drive_letters(), letter);
}

TEST_F(DeviceEventsTest, RemovalWhileIdleDropsTheDriveAndItsFilesAndKeepsTheOthersRight) {
  AttachAtStart({"fat12.img", "fat16.img"});
  ASSERT_EQ(Drives.size(), 2u);
  int gone = DriveOfImage("fat12.img");
  int kept = DriveOfImage("fat16.img");
  // Images get letters in the order they were attached.
  ASSERT_EQ(gone, 0);  // attached first, so the first letter
  AddRecordOn("on-gone.txt", gone);
  AddRecordOn("on-kept.txt", kept);
  FolderInfo folder;
  folder.FolderId = 40;
  folder.Name = "Docs";
  // The folder table on the kept drive shows whether the drive's scan data moves with it to its
  // new position.
  Drives[kept].FolderTable = {folder};
  Drives[kept].FolderCount = 1;
  ShowFiles(0, '?', 0);
  ASSERT_EQ(window_->file_list_model().rowCount(), 2);

  std::string letter = PullOut("fat12.img");
  ASSERT_EQ(letter.size(), 1u);
  window_->DrivesRemoved(letter);

  EXPECT_TRUE(LogHas(UiText(text::kDriveRemoved, letter + ":")));
  ASSERT_EQ(Drives.size(), 1u);
  EXPECT_EQ(DriveOfImage("fat16.img"), 0);
  EXPECT_EQ(DriveNodeCount(), 1);
  EXPECT_EQ(ColumnTexts(kColumnName), std::vector<std::string>{"on-kept.txt"});
  // The kept drive's entries follow it to its new position with what the scan left on it.
  EXPECT_EQ(Catalogue[0].DriveIndex, -1);
  EXPECT_EQ(Catalogue[1].DriveIndex, 0);
  EXPECT_EQ(Drives[0].FolderCount, 1);
}

TEST_F(DeviceEventsTest, RemovalDuringAScanWaitsUntilTheScanHasEnded) {
  Drives = {FatDrive('c', true), FatDrive('d', true)};
  window_->FillDriveTree();
  // The engine lambda captures nothing, so the flag is static. It is atomic because the scan
  // thread reads it while the timer on the GUI thread sets it.
  static std::atomic<bool> removal_delivered;
  removal_delivered = false;
  RegisterEngine(EngineRole::Fat, [](TScanThread* thread) {
    const DriveInfo& drive = Drives[CurrentDrive];
    FileInfo& record = Catalogue.Prepare();
    record.Name = PoolName(std::string("on-") + drive.Letter + ".txt");
    record.Path = PoolPath("X:\\");
    record.ParentId = RootFolderId;
    record.Status = 100;
    record.DriveLetter = drive.Letter;
    record.DriveIndex = static_cast<int8_t>(CurrentDrive);
    record.Kind = FatEntry;
    Catalogue.Commit();
    // Only C's engine blocks, so the removal is delivered while C is being scanned and before D is
    // scanned.
    if (drive.Letter == 'c') {
      ReportLog(thread, "scanning C");
      while (!removal_delivered)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return 1;
  });
  // C is pulled out while its engine runs.
  size_t drives_during_scan = 0;
  QTimer puller;
  QObject::connect(&puller, &QTimer::timeout, [&] {
    // The guard delivers the removal once, and only after C's engine has logged.
    if (removal_delivered || !LogHas("scanning C"))
      return;
    window_->DrivesRemoved("C");
    drives_during_scan = Drives.size();
    removal_delivered = true;
  });
  puller.start(5);
  // The puller fires during this call, because the call returns only when the scan has ended.
  window_->StartScanCommand();
  puller.stop();

  ASSERT_TRUE(removal_delivered);
  // Two drives during the scan show that the removal was held back; afterwards only D is left, at
  // index 0.
  EXPECT_EQ(drives_during_scan, 2u);
  EXPECT_TRUE(LogHas(UiText(text::kDriveRemoved, "C:")));
  EXPECT_TRUE(LogHas(UiText(text::kEndScanPrefix) + "D:\\"));
  ASSERT_EQ(Drives.size(), 1u);
  EXPECT_EQ(Drives[0].Letter, 'd');
  EXPECT_EQ(DriveNodeCount(), 1);
  ASSERT_EQ(CatalogueCount, 2);
  // C's record stays in the catalogue with DriveIndex -1 and is no longer shown; D's record moves
  // to index 0.
  EXPECT_EQ(Catalogue[0].DriveIndex, -1);
  EXPECT_EQ(Catalogue[1].DriveIndex, 0);
  EXPECT_EQ(ColumnTexts(kColumnName), std::vector<std::string>{"on-d.txt"});
}

}  // namespace
}  // namespace kestory::shell::testing

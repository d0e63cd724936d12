// The scan pass driven through a recording front end, with test engines in place of the real ones.
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "app/settings.h"
#include "app/text_ids.h"
#include "app/texts.h"
#include "catalogue/catalogue.h"
#include "catalogue/scan_session.h"
#include "disk/drive_info.h"
#include "disk/drives.h"
#include "support/recording_front_end.h"

namespace kestory {
namespace {

// Every engine role, so that SetUp and TearDown can clear each registration and no engine from one
// test runs in another.
constexpr EngineRole kAllRoles[] = {EngineRole::Ntfs, EngineRole::Fat, EngineRole::Sweep,
                                    EngineRole::Smart};
// Logged for a drive whose engine returns 0 without a refusal reason, throws, or is not
// registered.
const std::string kIoError = "ERROR: Drive I/O Error. Administrator rights may be required.";

// Also keeps the folder trees the pass hands over, as "drive:shape".
class SessionFrontEnd : public testing::RecordingFrontEnd {
 public:
  // Records each tree the pass hands over as "index:shape", in call order, for example
  // "0:Docs[Old]".
  void DriveFoldersReady(int drive_index, const FolderNode& root) override {
    folder_trees.push_back(std::to_string(drive_index) + ":" + Shape(root));
  }
  // Walks the tree depth first. The root is not named, siblings are joined with commas, and a
  // folder's children follow it in brackets, so Docs holding Old gives "Docs[Old]". A root with no
  // children gives an empty string.
  static std::string Shape(const FolderNode& node) {
    std::string text;
    for (const FolderNode& child : node.Children) {
      if (!text.empty())
        text += ",";
      text += child.Folder->Name;
      if (!child.Children.empty())
        text += "[" + Shape(child) + "]";
    }
    return text;
  }
  std::vector<std::string> folder_trees;
};

// Fields not passed in keep their DriveInfo defaults.
DriveInfo MakeDrive(char letter, uint8_t fs_type, int32_t media_kind, bool selected) {
  DriveInfo drive;
  drive.Letter = letter;
  drive.FsType = fs_type;
  drive.MediaKind = media_kind;
  drive.Selected = selected;
  return drive;
}

// An engine that finds two folders and three files on the current drive.
int32_t FillingEngine(TScanThread* thread) {
  // Writes into whichever drive RunEngine made current. Old's fifth field, 10, matches Docs's id,
  // and the pass hands this tree over as Docs[Old].
  DriveInfo& drive = Drives[CurrentDrive];
  drive.FolderTable = {{10, kFsNtfs, drive.Letter, 0, 5, "Docs", false, false},
                       {11, kFsNtfs, drive.Letter, 0, 10, "Old", true, false}};
  drive.FolderCount = 2;
  // Each Prepare/Commit pair adds one record, so one run leaves CatalogueCount at 3.
  for (int i = 0; i < 3; ++i) {
    FileInfo& record = Catalogue.Prepare();
    record.DriveIndex = static_cast<int8_t>(CurrentDrive);
    record.Kind = NtfsRecord;
    record.Name = PoolName("file" + std::to_string(i) + ".txt");
    record.Path = PoolPath("C:\\Docs\\");
    record.ParentId = 10;
    record.Status = 100;
    Catalogue.Commit();
  }
  // The padded text reaches the log trimmed to "engine done"; the progress value 50 must appear
  // among the recorded progress values.
  ReportProgress(thread, 50);
  ReportLog(thread, "  engine done  ");
  return 1;
}

class ScanSessionTest : public ::testing::Test {
 protected:
  // Starts from default settings and clears every engine. The refresh hook becomes a no-op, so
  // StartScan keeps the Drives each test sets up instead of listing the machine's drives.
  void SetUp() override {
    saved_settings_ = Settings;
    Settings = TProgramSettings{};
    InstallFrontEnd(&front_);
    RefreshDrivesHook = [] {};  // the tests' Drives stay as set
    for (EngineRole role : kAllRoles)
      RegisterEngine(role, nullptr);
    Drives.clear();
    ResetCatalogue();
    StopRequested = false;
  }
  // Puts back the saved settings and the real refresh hook, so code outside these tests sees real
  // drives again.
  void TearDown() override {
    InstallFrontEnd(nullptr);
    Settings = saved_settings_;
    RefreshDrivesHook = [] { RefreshDrives(); };
    for (EngineRole role : kAllRoles)
      RegisterEngine(role, nullptr);
    Drives.clear();
    ResetCatalogue();
    StopRequested = false;
  }

  // The final log line of a pass that had drives, carrying the number of records found.
  std::string Complete(int count) {
    return "Scan Complete. Files with potentially recoverable content: " + std::to_string(count);
  }

  SessionFrontEnd front_;
  TProgramSettings saved_settings_;
};

// Drive C is read and ends with "End scan". Drive D's engine returns 0, so the I/O error is logged
// and the pass goes on. The completion count is 3, all from C.
TEST_F(ScanSessionTest, PassOverTwoDrivesWhereTheSecondCannotBeRead) {
  Drives = {MakeDrive('c', kFsNtfs, kMediaFixed, true),
            MakeDrive('d', kFsFat32, kMediaFixed, true)};
  RegisterEngine(EngineRole::Ntfs, FillingEngine);
  RegisterEngine(EngineRole::Fat, [](TScanThread*) { return 0; });

  StartScan();

  const std::vector<std::string> expected = {"Scan C:\\ ...", "engine done", "End scan C:\\",
                                             "Scan D:\\ ...", kIoError,      Complete(3)};
  EXPECT_EQ(front_.LogTexts(), expected);
  // The "Building list" line was there and is gone again.
  ASSERT_EQ(front_.lines.size(), expected.size() + 1);
  // Index 5 is just before the completion line, where the removed "Building list" entry sits.
  EXPECT_EQ(front_.lines[expected.size() - 1].text, "<deleted>");
  for (const auto& line : front_.lines)
    EXPECT_EQ(line.dialog_kind, kDialogPlain);

  EXPECT_EQ(CatalogueCount, 3);
  EXPECT_EQ(Catalogue[2].Name.view(), "file2.txt");
  // The front end is told when the pass starts (true) and when it ends (false).
  EXPECT_EQ(front_.scan_states, (std::vector<bool>{true, false}));
  EXPECT_EQ(front_.started_drives, (std::vector<int>{0, 1}));
  // Only the drive that was read hands over a folder tree.
  EXPECT_EQ(front_.folder_trees, (std::vector<std::string>{"0:Docs[Old]"}));
  // The pass counts as a success because at least one drive was read.
  EXPECT_EQ(front_.pass_results, (std::vector<bool>{true}));
  ASSERT_EQ(front_.balloons.size(), 1u);
  EXPECT_EQ(front_.balloons[0], ProgramTitle() + "|" + BalloonAdviceText());
  EXPECT_NE(std::find(front_.progress.begin(), front_.progress.end(), 50), front_.progress.end());
  // Progress is reset to 0 once the pass ends.
  EXPECT_EQ(front_.progress.back(), 0);
  EXPECT_FALSE(ScanRunning());
}

// An exception from the engine is treated like a return of 0. Because no drive was read, the pass
// result is false, yet the pass adds no separate line about having no drives.
TEST_F(ScanSessionTest, EngineThatThrowsCountsAsUnreadable) {
  Drives = {MakeDrive('e', kFsNtfs, kMediaFixed, true)};
  RegisterEngine(EngineRole::Ntfs,
                 [](TScanThread*) -> int32_t { throw std::runtime_error("bad record"); });

  StartScan();

  // The drive's failure is said once: not again as a pass without drives.
  EXPECT_EQ(front_.LogTexts(), (std::vector<std::string>{"Scan E:\\ ...", kIoError, Complete(0)}));
  EXPECT_EQ(front_.pass_results, (std::vector<bool>{false}));
}

// With no engine registered, RunEngine still makes the drive current and returns 0. ScanDrive then
// logs the start line and the I/O error.
TEST_F(ScanSessionTest, RoleWithoutEngineIsReportedAsUnreadable) {
  Drives = {MakeDrive('c', kFsNtfs, kMediaFixed, true)};
  EXPECT_EQ(RunEngine(0), 0);
  EXPECT_EQ(CurrentDrive, 0);
  EXPECT_FALSE(ScanDrive(0));
  EXPECT_EQ(front_.LogTexts(), (std::vector<std::string>{"Scan C:\\ ...", kIoError}));
}

// A reason set in DriveRefusalText replaces the generic I/O error line, prefixed with "ERROR: ".
// It is cleared before the next drive, so drive D gets the generic line.
TEST_F(ScanSessionTest, EngineThatKnowsWhyItRefusesTheDriveIsReportedWithItsReason) {
  Drives = {MakeDrive('c', kFsNtfs, kMediaFixed, true), MakeDrive('d', kFsNtfs, kMediaFixed, true)};
  RegisterEngine(EngineRole::Ntfs, [](TScanThread*) {
    if (CurrentDrive == 0)
      DriveRefusalText = text::kUnsupportedSectorSize;
    return 0;
  });
  EXPECT_FALSE(ScanDrive(0));
  EXPECT_FALSE(ScanDrive(1));  // the reason of one drive is not carried to the next
  EXPECT_EQ(front_.LogTexts(),
            (std::vector<std::string>{"Scan C:\\ ...", "ERROR: Unsupported sector size.",
                                      "Scan D:\\ ...", kIoError}));
}

TEST_F(ScanSessionTest, StopDuringAnEngineInterruptsAndSkipsLaterDrives) {
  Drives = {MakeDrive('c', kFsNtfs, kMediaFixed, true), MakeDrive('d', kFsNtfs, kMediaFixed, true)};
  // The engine waits for StopRequested. The 20-second limit ends the wait if the stop never
  // arrives, so the test cannot hang.
  RegisterEngine(EngineRole::Ntfs, [](TScanThread* thread) {
    ReportLog(thread, "working");
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!StopRequested && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return 1;  // a stopped engine still reports success
  });
  // The user presses Stop Scan once the engine is at work.
  front_.on_process_messages = [this] {
    if (!front_.lines.empty() && front_.lines.back().text == "working")
      StartScan();
  };

  StartScan();

  // After a stop there is no "End scan" line, drive D is never started, and the pass still
  // succeeds because the engine returned 1.
  EXPECT_EQ(front_.LogTexts(), (std::vector<std::string>{"Scan C:\\ ...", "working",
                                                         "Process interrupted", Complete(0)}));
  EXPECT_EQ(front_.started_drives, (std::vector<int>{0}));
  EXPECT_EQ(front_.pass_results, (std::vector<bool>{true}));
}

// An unselected drive is skipped. The completion line still comes first, followed by the no-drives
// line, and the balloon is shown.
TEST_F(ScanSessionTest, NothingSelectedStillShowsTheBalloon) {
  Drives = {MakeDrive('c', kFsNtfs, kMediaFixed, false)};
  RegisterEngine(EngineRole::Ntfs, FillingEngine);

  StartScan();

  EXPECT_EQ(front_.LogTexts(), (std::vector<std::string>{Complete(0), "No drives to scan"}));
  EXPECT_TRUE(front_.started_drives.empty());
  EXPECT_EQ(front_.balloons.size(), 1u);
}

// With Drives empty, only the no-drives line is logged, as an error-kind line, and the balloon is
// still shown.
TEST_F(ScanSessionTest, NoDrivesAtAllLogsNoCompletionLine) {
  StartScan();
  EXPECT_EQ(front_.LogTexts(), (std::vector<std::string>{"No drives to scan"}));
  EXPECT_EQ(front_.lines.back().dialog_kind, kDialogError);
  EXPECT_EQ(front_.balloons.size(), 1u);
}

// A drive without a letter is named by DevicePath, and its end line keeps the " ..." suffix that
// lettered drives drop. Its empty folder tree is still handed over as "0:".
TEST_F(ScanSessionTest, DriveWithoutLetterIsNamedByItsDevicePath) {
  DriveInfo drive = MakeDrive('?', kFsNtfs, kMediaRemovable, true);
  drive.DevicePath = "disk.img#p2";
  Drives = {drive};
  RegisterEngine(EngineRole::Ntfs, [](TScanThread*) { return 1; });

  StartScan();

  EXPECT_EQ(front_.LogTexts(), (std::vector<std::string>{"Scan disk.img#p2 ...",
                                                         "End scan disk.img#p2 ...", Complete(0)}));
  EXPECT_EQ(front_.folder_trees, (std::vector<std::string>{"0:"}));
}

// An area with no letter and an unknown file system is named by its label followed by its raw
// device path, and it goes to the sweep engine.
TEST_F(ScanSessionTest, UnallocatedAreaIsNamedByItsLabelAndDisk) {
  DriveInfo area = MakeDrive('?', kFsOther, kMediaFixed, true);
  area.Label = "Unallocated";
  area.RawDevicePath = "\\\\.\\PhysicalDrive1";
  Drives = {area};
  RegisterEngine(EngineRole::Sweep, [](TScanThread*) { return 1; });

  StartScan();

  EXPECT_EQ(front_.LogTexts(), (std::vector<std::string>{
                                   "Scan Unallocated \\\\.\\PhysicalDrive1 ...",
                                   "End scan Unallocated \\\\.\\PhysicalDrive1 ...", Complete(0)}));
}

// With default settings a FAT volume gets "Optimizing..." after its end line.
TEST_F(ScanSessionTest, FatVolumeGetsTheOptimizingLineUnlessASweepRuns) {
  Drives = {MakeDrive('f', kFsFat, kMediaRemovable, true)};
  RegisterEngine(EngineRole::Fat, [](TScanThread*) { return 1; });
  StartScan();
  EXPECT_EQ(front_.LogTexts(), (std::vector<std::string>{"Scan F:\\ ...", "End scan F:\\",
                                                         "Optimizing...", Complete(0)}));

  // The log is cleared so the second pass is compared on its own.
  front_.lines.clear();
  // Turning this setting off drops the "Optimizing..." line.
  Settings.efo = false;
  StartScan();
  EXPECT_EQ(front_.LogTexts(),
            (std::vector<std::string>{"Scan F:\\ ...", "End scan F:\\", Complete(0)}));
}

// The catalogue is emptied without logging anything or showing a balloon, but the drive is still
// started and its folder count is left at 0. LogSilenced and ResetOnly are back to false
// afterwards.
TEST_F(ScanSessionTest, SilentResetEmptiesTheCatalogueAndShowsNothing) {
  Drives = {MakeDrive('c', kFsNtfs, kMediaFixed, true)};
  RegisterEngine(EngineRole::Ntfs, FillingEngine);
  StartScan();
  ASSERT_EQ(CatalogueCount, 3);
  front_.lines.clear();
  front_.balloons.clear();
  front_.started_drives.clear();

  SilentReset();

  EXPECT_EQ(CatalogueCount, 0);
  EXPECT_TRUE(front_.lines.empty());
  EXPECT_TRUE(front_.balloons.empty());
  EXPECT_EQ(front_.started_drives, (std::vector<int>{0}));  // the drive node is still made
  EXPECT_EQ(Drives[0].FolderCount, 0);
  EXPECT_FALSE(LogSilenced);
  EXPECT_FALSE(ResetOnly);
}

// While a restore runs, StartScan returns before logging anything or changing the scan state.
TEST_F(ScanSessionTest, StartScanDoesNothingWhileARestoreRuns) {
  Drives = {MakeDrive('c', kFsNtfs, kMediaFixed, true)};
  RestoreRunning = true;
  StartScan();
  RestoreRunning = false;
  EXPECT_TRUE(front_.lines.empty());
  EXPECT_TRUE(front_.scan_states.empty());
}

// The advice depends on ds, sms and tune. With neither engine on, both are suggested. With only
// sms on, DeepScan is suggested. With ds on, tune 3 suggests fine tuning plus SmartScan, and tune
// 0 suggests SmartScan.
TEST_F(ScanSessionTest, BalloonAdviceFollowsTheScanSettings) {
  const std::string intro = "Did not find the file(s) you were searching for?\n";
  Settings.ds = false;
  Settings.sms = false;
  EXPECT_EQ(
      BalloonAdviceText(),
      intro +
          "If you are looking for images, documents or archives, please use the SmartScan. "
          "Otherwise, please use the DeepScan.\nIf you are using the scan filter, be sure you "
          "are using the correct filter settings.");
  Settings.sms = true;
  EXPECT_EQ(BalloonAdviceText(), intro + "Check filter settings or enable the DeepScan engine.");
  Settings.ds = true;
  Settings.tune = 3;
  EXPECT_EQ(BalloonAdviceText(), intro +
                                     "Check filter settings or fine tune the DeepScan engine.\n"
                                     "You can also enable the SmartScan and try again.");
  Settings.tune = 0;
  EXPECT_EQ(BalloonAdviceText(), intro + "Check filter settings or enable the SmartScan engine.");
}

// Which engine a drive gets.
struct DispatchCase {
  const char* what;
  bool smart, raw, deep;
  uint8_t fs_type;
  int32_t media_kind;
  std::string expected;
};

TEST_F(ScanSessionTest, EngineChoiceByFileSystemMediaAndSettings) {
  // The engine lambdas capture nothing, so they record their choice through this static.
  static std::string chosen;
  RegisterEngine(EngineRole::Ntfs, [](TScanThread*) {
    chosen = "ntfs";
    return 1;
  });
  RegisterEngine(EngineRole::Fat, [](TScanThread*) {
    chosen = "fat";
    return 1;
  });
  RegisterEngine(EngineRole::Smart, [](TScanThread*) {
    chosen = "smart";
    return 1;
  });
  RegisterEngine(EngineRole::Sweep, [](TScanThread*) {
    // SweepMode is reset to -1 before every case, so a mode left over from an earlier case cannot
    // match.
    chosen = "sweep" + std::to_string(SweepMode);
    return 1;
  });
  // The rows show the choice. SmartScan beats every other setting. Raw goes to sweep mode 0 except
  // on a floppy. Deep goes to sweep mode 1 for FAT and mode 2 for NTFS, except on a floppy, where
  // the file-system engine runs. An unknown file system always gets sweep mode 0.
  const DispatchCase cases[] = {
      {"smart wins", true, true, true, kFsNtfs, kMediaFixed, "smart"},
      {"smart on a floppy", true, false, false, kFsFat, kMediaFloppy, "smart"},
      {"raw", false, true, false, kFsNtfs, kMediaFixed, "sweep0"},
      {"raw on a floppy", false, true, false, kFsFat, kMediaFloppy, "fat"},
      {"fat12/16", false, false, false, kFsFat, kMediaFixed, "fat"},
      {"fat12/16 deep", false, false, true, kFsFat, kMediaRemovable, "sweep1"},
      {"fat32 deep", false, false, true, kFsFat32, kMediaFixed, "sweep1"},
      {"fat32 deep floppy", false, false, true, kFsFat32, kMediaFloppy, "fat"},
      {"fat32", false, false, false, kFsFat32, kMediaFixed, "fat"},
      {"ntfs", false, false, false, kFsNtfs, kMediaFixed, "ntfs"},
      {"ntfs deep", false, false, true, kFsNtfs, kMediaRemovable, "sweep2"},
      {"ntfs deep floppy", false, false, true, kFsNtfs, kMediaFloppy, "ntfs"},
      {"unknown", false, false, false, kFsOther, kMediaFixed, "sweep0"},
      {"unknown floppy", false, false, false, kFsOther, kMediaFloppy, "sweep0"},
  };
  for (const DispatchCase& c : cases) {
    SCOPED_TRACE(c.what);
    Settings.sms = c.smart;
    Settings.rs = c.raw;
    Settings.ds = c.deep;
    // Index 0 is an unselected decoy, so the engine must be chosen for the drive at the index
    // passed in, which is 1; CurrentDrive is checked against that index.
    Drives = {MakeDrive('x', kFsOther, kMediaFixed, false),
              MakeDrive('c', c.fs_type, c.media_kind, true)};
    SweepMode = -1;
    chosen.clear();
    EXPECT_EQ(RunEngine(1), 1);
    EXPECT_EQ(CurrentDrive, 1);
    EXPECT_EQ(chosen, c.expected);
  }
}

}  // namespace
}  // namespace kestory

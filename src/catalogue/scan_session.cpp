// The scan pass: Start Scan / Stop Scan, the scanning and idle states, one engine run per selected
// drive with its log lines, the folder hierarchy of each scanned drive, and the closing balloon.
#include "catalogue/scan_session.h"

#include <cctype>
#include <chrono>

#include "app/settings.h"
#include "app/text_ids.h"
#include "app/texts.h"
#include "catalogue/catalogue.h"
#include "disk/drive_info.h"
#include "disk/drives.h"

namespace kestory {

std::atomic<bool> RestoreRunning{false};
std::atomic<int> DriveRefusalText{0};
int ListSortColumn = -1;
int ListSortDirection = 0;
std::function<void()> RefreshDrivesHook = [] { RefreshDrives(); };

namespace {

bool scan_running = false;

// Runs a step at the end of a scope, also when an exception leaves it.
template <typename Step>
class AtScopeEnd {
 public:
  explicit AtScopeEnd(Step step) : step_(std::move(step)) {}
  ~AtScopeEnd() { step_(); }
  AtScopeEnd(const AtScopeEnd&) = delete;
  AtScopeEnd& operator=(const AtScopeEnd&) = delete;

 private:
  Step step_;
};

void ProcessMessages() {
  if (FrontEnd* front_end = CurrentFrontEnd())
    front_end->ProcessMessages();
}

void RepaintPause() {
  if (FrontEnd* front_end = CurrentFrontEnd())
    front_end->RepaintPause();
}

void SetProgress(int percent) {
  if (FrontEnd* front_end = CurrentFrontEnd())
    front_end->SetProgress(percent);
}

// "C:\" for a lettered drive.
std::string LetterRoot(char letter) {
  return std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(letter)))) +
         ":\\";
}

void EnterScanningState() {
  StopRequested = false;
  scan_running = true;
  if (FrontEnd* front_end = CurrentFrontEnd())
    front_end->ScanStateChanged(true);
}

void EnterIdleState() {
  if (FrontEnd* front_end = CurrentFrontEnd())
    front_end->ScanStateChanged(false);
  int building_line = -1;
  if (CatalogueCount > 0) {
    building_line = LogLine(UiText(text::kBuildingList));
    if (!ViewIndex.empty())
      SortCatalogue(ListSortColumn, ListSortDirection);
  }
  if (!Drives.empty()) {
    FrontEnd* front_end = CurrentFrontEnd();
    if (building_line > 0 && front_end != nullptr)
      front_end->DeleteLogLine(building_line);
    LogLine(UiText(text::kScanComplete, std::to_string(CatalogueCount)));
  }
  scan_running = false;
}

void ShowAdviceBalloon() {
  FrontEnd* front_end = CurrentFrontEnd();
  if (front_end == nullptr)
    return;
  try {
    front_end->ShowBalloon(ProgramTitle(), BalloonAdviceText());
  } catch (...) {
    // A balloon that cannot be shown is not worth a message.
  }
}

// Shows the progress bar at 0 with two short pauses so that it repaints before the engine runs.
void RepaintEmptyProgress() {
  SetProgress(0);
  RepaintPause();
  ProcessMessages();
  RepaintPause();
  ProcessMessages();
}

void ReleaseFolderTable(DriveInfo& drive) {
  drive.FolderCount = 0;
  std::vector<FolderInfo>().swap(drive.FolderTable);
}

// The drive's folder hierarchy, handed to the front end once the drive is scanned.
void PublishFolders(int32_t position) {
  DriveInfo& drive = Drives[position];
  FolderNode drive_node;
  drive_node.ImageIndex = 1;
  if (drive.FolderCount > 0) {
    SortFolderTable(drive);
    BuildFolderTree(drive_node, drive);
  }
  if (FrontEnd* front_end = CurrentFrontEnd())
    front_end->DriveFoldersReady(position, drive_node);
}

// Set by ScanAllDrives when it started an engine on a drive: a pass whose drives all failed has
// said so drive by drive and is not also a pass without drives.
bool drive_attempted = false;

}  // namespace

bool ScanRunning() {
  return scan_running;
}

void StartScan() {
  if (RestoreRunning)
    return;
  if (scan_running) {
    // Stop Scan: the running pass ends on its own once the engine sees the flag.
    StopRequested = true;
    return;
  }
  SetProgress(0);
  ProcessMessages();
  ListSortColumn = -1;
  ListSortDirection = 0;

  bool scanned_any = false;
  {
    // A pass that fails half-way still hands the window back.
    AtScopeEnd leave_scanning([] {
      if (!scan_running)
        return;
      scan_running = false;
      if (FrontEnd* front_end = CurrentFrontEnd())
        front_end->ScanStateChanged(false);
    });
    EnterScanningState();
    ProcessMessages();
    scanned_any = ScanAllDrives();
    EnterIdleState();
    ProcessMessages();
  }

  if (!scanned_any && !drive_attempted)
    LogLine(UiText(text::kNoDrivesToScan), kDialogError, false);
  if (FrontEnd* front_end = CurrentFrontEnd())
    front_end->ScanPassFinished(scanned_any);
  if (ResetOnly)
    return;
  ShowAdviceBalloon();
}

bool ScanAllDrives() {
  if (RefreshDrivesHook)
    RefreshDrivesHook();
  if (FrontEnd* front_end = CurrentFrontEnd())
    front_end->DrivesRefreshed();
  ResetCatalogue();

  bool scanned_any = false;
  drive_attempted = false;
  for (int32_t position = 0; position < static_cast<int32_t>(Drives.size()); ++position) {
    ReleaseFolderTable(Drives[position]);
    if (!Drives[position].Selected || StopRequested)
      continue;
    RepaintEmptyProgress();
    if (FrontEnd* front_end = CurrentFrontEnd())
      front_end->DriveScanStarted(position);
    if (ResetOnly)
      continue;
    drive_attempted = true;
    if (!ScanDrive(position))
      continue;

    const DriveInfo& drive = Drives[position];
    bool fat_volume = drive.FsType == kFsFat || drive.FsType == kFsFat32;
    if (fat_volume && Settings.efo && !Settings.ds && !Settings.sms) {
      LogLine(UiText(text::kOptimizing));
      ProcessMessages();
    }
    PublishFolders(position);
    scanned_any = true;
  }
  SetProgress(0);
  return scanned_any;
}

namespace {

// The name of a drive in the scan lines: its root for a lettered volume, else its device path.
// An unallocated area has no device path: its label and the disk's path name it.
std::string ScanLineName(const DriveInfo& drive) {
  if (drive.Letter != '?')
    return LetterRoot(drive.Letter);
  if (!drive.DevicePath.empty())
    return drive.DevicePath;
  return drive.Label + " " + drive.RawDevicePath;
}

}  // namespace

bool ScanDrive(int32_t position) {
  const DriveInfo& drive = Drives[position];
  bool lettered = drive.Letter != '?';
  const std::string name = ScanLineName(drive);
  LogLine(UiText(text::kScanPrefix) + name + UiText(text::kScanEllipsis));
  RepaintPause();

  DriveRefusalText = 0;
  if (RunEngine(position) < 1) {
    const int refusal = DriveRefusalText.exchange(0);
    LogLine(UiText(refusal != 0 ? refusal : text::kDriveIoError));
    return false;
  }
  if (StopRequested) {
    LogLine(UiText(text::kProcessInterrupted));
  } else if (lettered) {
    LogLine(UiText(text::kEndScanPrefix) + LetterRoot(drive.Letter));
  } else {
    LogLine(UiText(text::kEndScanPrefix) + name + UiText(text::kScanEllipsis));
  }
  return true;
}

void SilentReset() {
  LogSilenced = true;
  ResetOnly = true;
  AtScopeEnd clear_flags([] {
    LogSilenced = false;
    ResetOnly = false;
  });
  StartScan();
}

std::string BalloonAdviceText() {
  std::string advice;
  if (!Settings.ds && !Settings.sms) {
    advice = UiText(text::kBalloonUseSmartOrDeep) + "\n" + UiText(text::kBalloonFilterHint);
  } else if (!Settings.ds) {
    advice = UiText(text::kBalloonEnableDeep);
  } else if (Settings.tune != 0) {
    advice = UiText(text::kBalloonFineTuneDeep) + "\n" + UiText(text::kBalloonAlsoSmart);
  } else {
    advice = UiText(text::kBalloonEnableSmart);
  }
  return UiText(text::kBalloonIntro) + "\n" + advice;
}

}  // namespace kestory

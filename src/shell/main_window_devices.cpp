// Drives plugged in and pulled out while the window is open, and Timer1's countdown to the
// rescan question after an arrival.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <utility>
#include <vector>

#include "app/text_ids.h"
#include "app/texts.h"
#include "catalogue/catalogue.h"
#include "catalogue/scan_session.h"
#include "catalogue/show_files.h"
#include "disk/drives.h"
#include "platform/device.h"
#include "platform/volumes.h"
#include "shell/device_watcher.h"
#include "shell/main_window.h"
#include "shell/qt_front_end.h"

namespace kestory::shell {
namespace {

// Timer1 ticks every 100 ms; the rescan question comes 15 ticks after an arrival.
constexpr int kRescanCountdownTicks = 15;

// While a scan or a restore runs, the drive list must not change and no question comes.
bool ScanOrRestoreRunning(const Ttool& window) {
  return ScanRunning() || RestoreRunning || window.Restoring();
}

char UpperLetter(char letter) {
  return static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
}

// "E:, F:" for "EF".
std::string LetterListText(const std::string& letters) {
  std::string text;
  for (char letter : letters) {
    if (!text.empty())
      text += ", ";
    text += UpperLetter(letter);
    text += ':';
  }
  return text;
}

void EraseLetters(std::string& from, const std::string& letters) {
  std::erase_if(from, [&letters](char letter) {
    return letters.find(UpperLetter(letter)) != std::string::npos;
  });
}

}  // namespace

void Ttool::ApplyDeferredDriveRemovals() {
  if (removed_while_busy_.empty())
    return;
  std::string letters = std::exchange(removed_while_busy_, std::string());
  StopPreviews();
  for (char letter : letters)
    RemoveDrive(letter);
  FillDriveTree();
  RefreshFileList();
}

void Ttool::AttachDiskImages(const std::vector<std::string>& paths) {
  if (paths.empty() || DeferUntilWorkerReturns([this, paths] { AttachDiskImages(paths); }))
    return;
  if (ScanOrRestoreRunning(*this)) {
    // The scan thread and the restore loop hold positions in Drives: the images join once they
    // are done.
    images_while_busy_.insert(images_while_busy_.end(), paths.begin(), paths.end());
    return;
  }
  AttachImagesNow(paths);
}

void Ttool::AttachImagesNow(const std::vector<std::string>& paths) {
  // The drive list changes: no fetch may read it meanwhile.
  StopPreviews();
  std::vector<std::string> attached;
  for (const std::string& path : paths) {
    if (!platform::AttachImage(path)) {
      LogLine(UiText(text::kImageNotAttached, path) + ": " + platform::LastOsError().text);
      continue;
    }
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::canonical(path, error);
    attached.push_back(error ? path : absolute.string());
  }
  if (attached.empty())
    return;
  RefreshDrives();
  // The images' volumes are ticked, as those of the images given at start-up are.
  for (DriveInfo& drive : Drives) {
    if (drive.MediaKind == kMediaRemovable && DriveInImageFile(drive) &&
        std::find(attached.begin(), attached.end(), drive.DiskPath) != attached.end())
      drive.Selected = true;
  }
  FillDriveTree();
}

void Ttool::ApplyDeferredImages() {
  if (!images_while_busy_.empty())
    AttachImagesNow(std::exchange(images_while_busy_, {}));
}

void Ttool::StartDeviceWatch() {
  device_watcher_ = new DeviceWatcher(this);
  connect(device_watcher_, &DeviceWatcher::DrivesArrived, this, &Ttool::DrivesArrived);
  connect(device_watcher_, &DeviceWatcher::DrivesRemoved, this, &Ttool::DrivesRemoved);
}

void Ttool::DrivesArrived(const std::string& letters) {
  if (letters.empty() || DeferUntilWorkerReturns([this, letters] { DrivesArrived(letters); }))
    return;
  LogLine(UiText(text::kDriveConnected, LetterListText(letters)));
  for (char letter : letters)
    pending_drive_letters_ += UpperLetter(letter);
  bool busy = ScanOrRestoreRunning(*this);
  if (CatalogueCount == 0)
    RefreshDrivesSelectNew();
  if (CatalogueCount > 0 || busy)
    rescan_countdown_ = kRescanCountdownTicks;
}

void Ttool::DrivesRemoved(const std::string& letters) {
  if (letters.empty() || DeferUntilWorkerReturns([this, letters] { DrivesRemoved(letters); }))
    return;
  LogLine(UiText(text::kDriveRemoved, LetterListText(letters)));
  // A pending letter that went away must not select whatever drive gets it next.
  std::string upper_letters;
  for (char letter : letters)
    upper_letters += UpperLetter(letter);
  EraseLetters(pending_drive_letters_, upper_letters);
  if (ScanOrRestoreRunning(*this)) {
    // The scan thread and the restore loop hold positions in Drives: the list changes only once
    // they are done.
    removed_while_busy_ += upper_letters;
    return;
  }
  StopPreviews();
  RefreshDrives();
  FillDriveTree();
  RefreshFileList();
}

bool Ttool::RefreshDrivesSelectNew() {
  if (ScanOrRestoreRunning(*this))
    return false;
  StopPreviews();
  RefreshDrives();
  for (DriveInfo& drive : Drives) {
    std::string letter(1, UpperLetter(drive.Letter));
    if (drive.Letter == '?' || pending_drive_letters_.find(letter) == std::string::npos)
      continue;
    drive.Selected = true;
    EraseLetters(pending_drive_letters_, letter);
  }
  FillDriveTree();
  return true;
}

void Ttool::Timer1Tick() {
  if (rescan_countdown_ <= 0 || ScanOrRestoreRunning(*this))
    return;
  --rescan_countdown_;
  if (rescan_countdown_ == 0)
    PostCommand(kCommandAskRescan);
}

void Ttool::AskRescanForNewDevice() {
  if (DeferUntilWorkerReturns([this] { AskRescanForNewDevice(); }))
    return;
  MessageAnswer answer =
      front_end().Ask(UiText(text::kNewDeviceTitle), UiText(text::kNewDeviceQuestion),
                      kDialogInformation, MessageButtons::YesNo, MessageAnswer::Yes);
  if (answer != MessageAnswer::Yes)
    return;
  // A scan or restore that began meanwhile is not interrupted by a new scan.
  if (RefreshDrivesSelectNew())
    StartScanCommand();
}

}  // namespace kestory::shell

// The restore loop over the ticked entries and the restore of one entry.
#include "restore/restore_writer.h"

#include <algorithm>
#include <cerrno>

#include "app/settings.h"
#include "app/text_ids.h"
#include "app/texts.h"
#include "catalogue/catalogue.h"
#include "catalogue/scan_session.h"
#include "disk/drive_info.h"
#include "platform/device.h"
#include "restore/data_routines.h"
#include "restore/file_times.h"
#include "restore/output_file.h"

namespace kestory {

std::vector<FileInfo*> RestoreList;
int64_t RestoreTotalBytes = 0;
int64_t RestoreBytesDone = 0;
int64_t RestoreCurrentFileBytes = 0;
int64_t RestoreSuccessCount = 0;
std::vector<RestoreResult> RestoreOutcomes;
bool RestoreDestinationFull = false;
std::vector<std::string> RestoreOutputPaths;
bool RestoreSkipExisting = false;
std::function<void(int32_t, const FileInfo&)> RestoreEntryProcessedHook;

namespace {

constexpr int kDialogWarning = 0;  // the platform's warning kind (front_end.h names 1 and 4)
constexpr int kFullBar = 100;

// The progress panel is shown between "Start undelete" and the end of the loop.
bool progress_shown = false;
int bar_position = 0;
// Catalogue positions of RestoreList's entries (the catalogue is held in blocks, so a position is
// not a pointer difference).
std::vector<int32_t> restore_positions;

void SetBar(int percent) {
  bar_position = percent;
  if (FrontEnd* front_end = CurrentFrontEnd())
    front_end->SetProgress(percent);
}

void ProcessMessages() {
  if (FrontEnd* front_end = CurrentFrontEnd())
    front_end->ProcessMessages();
}

int PercentOf(int64_t bytes, int64_t total) {
  if (total <= 0)
    return 0;
  return static_cast<int>(std::min<int64_t>(bytes * 100 / total, kFullBar));
}

// Sets a flag for the lifetime of the object, also when an exception leaves the scope.
class FlagWhileAlive {
 public:
  explicit FlagWhileAlive(std::atomic<bool>& flag) : flag_(flag) { flag_ = true; }
  ~FlagWhileAlive() { flag_ = false; }
  FlagWhileAlive(const FlagWhileAlive&) = delete;
  FlagWhileAlive& operator=(const FlagWhileAlive&) = delete;

 private:
  std::atomic<bool>& flag_;
};

// The end of a restore: the current file's count is zeroed and the progress panel hidden,
// however the loop ended.
class RestoreLoopEnd {
 public:
  RestoreLoopEnd() = default;
  ~RestoreLoopEnd() {
    RestoreCurrentFileBytes = 0;
    progress_shown = false;
    EndRestoreRun();  // volumes kept open between files are let go
  }
  RestoreLoopEnd(const RestoreLoopEnd&) = delete;
  RestoreLoopEnd& operator=(const RestoreLoopEnd&) = delete;
};

void BuildRestoreList() {
  RestoreList.clear();
  restore_positions.clear();
  RestoreTotalBytes = 0;
  for (int32_t i = 0; i < CatalogueCount; ++i) {
    FileInfo& entry = Catalogue[i];
    if (entry.Checked == 1) {
      RestoreList.push_back(&entry);
      restore_positions.push_back(i);
      RestoreTotalBytes += entry.Size;
    }
  }
}

// No space, or no quota, left on the destination's file system.
bool IsFullError(int error_code) {
  return error_code == ENOSPC || error_code == EDQUOT;
}

void LogResult(RestoreResult result, const std::string& path, const std::string& failure_text) {
  RestoreResultLine line = ResultLine(result, path, failure_text);
  LogLine(line.text, line.show_dialog ? kDialogError : kDialogPlain, line.show_dialog);
}

}  // namespace

void ReportRestoreProgress(int64_t current_file_bytes) {
  if (!progress_shown)
    return;
  int percent = PercentOf(RestoreBytesDone + current_file_bytes, RestoreTotalBytes);
  if (percent == bar_position)
    return;
  SetBar(percent);
  ProcessMessages();
}

RestoreResult UndeleteFile(FileInfo& entry, bool keep_folder_structure, std::string* output_path) {
  OutputFile file = CreateOutputFile(Settings.path, entry.Path.view(), entry.Name.view(),
                                     keep_folder_structure, RestoreSkipExisting);
  if (output_path != nullptr)
    *output_path = file.path;
  if (file.skipped_existing) {
    LogResult(kRestoreSkippedExisting, file.path, "");
    return kRestoreSkippedExisting;
  }
  if (file.fd < 0) {
    // The system's text, with the path it was about.
    std::string failure = file.path + ": " + platform::SystemErrorText(file.error_code);
    RestoreDestinationFull = IsFullError(file.error_code);
    LogResult(kRestoreCannotCreate, file.path, failure);
    return kRestoreCannotCreate;
  }
  RestoreFileStream output(file.fd, RestoreFileStream::Origin::Created);  // O_EXCL: empty
  RestoreResult result = RunDataRoutine(entry, output);
  // Once Stop is pressed the volume readers give nothing more: the failure that follows is the
  // stop's (and no "Cannot load MFT" box may answer a Stop).
  if (result != kRestored && StopRequested)
    result = kRestoreInterrupted;
  // Buffered bytes that the disk refuses now are a failed write of this file all the same.
  if (!output.Flush() && result == kRestored)
    result = kRestoreWriteFailed;
  if (result == kRestored && Settings.rts)
    SetOriginalFileTimes(entry, output);
  if (!output.Close() && result == kRestored)
    result = kRestoreWriteFailed;
  // The stream failed on a full disk whatever the routine made of it (a routine may report the
  // refused write as a failed cut).
  RestoreDestinationFull = output.Failed() && IsFullError(output.ErrorCode());
  if (RestoreDestinationFull && result != kRestoreInterrupted)
    result = kRestoreWriteFailed;
  if (result != kRestored)
    RemoveOutputFile(file);
  LogResult(result, file.path, "");
  return result;
}

void UndeleteSelected() {
  FlagWhileAlive running(RestoreRunning);
  BuildRestoreList();
  RestoreSuccessCount = 0;
  RestoreOutcomes.clear();
  RestoreOutputPaths.clear();
  RestoreDestinationFull = false;
  RestoreBytesDone = 0;
  RestoreCurrentFileBytes = 0;
  if (RestoreList.empty()) {
    if (FrontEnd* front_end = CurrentFrontEnd()) {
      front_end->ShowMessage(UiText(text::kNoFileSelected), UiText(text::kSelectFilesToRecover),
                             kDialogWarning, MessageButtons::Ok);
    }
    return;
  }

  RestoreLoopEnd loop_end;
  progress_shown = true;
  SetBar(0);
  LogLine(UiText(text::kStartUndelete));
  for (size_t i = 0; i < RestoreList.size(); ++i) {
    if (StopRequested)
      break;
    FileInfo* entry = RestoreList[i];
    CurrentDrive = entry->DriveIndex;
    std::string output_path;
    const RestoreResult result = UndeleteFile(*entry, Settings.kfs, &output_path);
    RestoreOutcomes.push_back(result);
    RestoreOutputPaths.push_back(std::move(output_path));
    if (result == kRestored)
      ++RestoreSuccessCount;
    entry->Checked = 0;
    if (RestoreEntryProcessedHook)
      RestoreEntryProcessedHook(restore_positions[i], *entry);
    RestoreBytesDone += entry->Size;
    if (RestoreTotalBytes != 0)
      SetBar(PercentOf(RestoreBytesDone, RestoreTotalBytes));
    ProcessMessages();
    if (RestoreDestinationFull)
      break;
  }
  if (RestoreDestinationFull) {
    const size_t left = RestoreList.size() - RestoreOutcomes.size();
    LogLine(UiText(text::kRestoreDestinationFull, std::to_string(left)));
  } else {
    LogLine(UiText(StopRequested ? text::kUndeleteInterrupted : text::kEndUndelete));
  }
  SetBar(kFullBar);
}

}  // namespace kestory

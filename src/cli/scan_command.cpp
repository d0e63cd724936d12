// kestory-cli scan and recover: one scan pass over the chosen drives with the settings of this
// run, the catalogue printed, and for recover the chosen entries handed to the restore writer.
#include <algorithm>
#include <cctype>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/settings.h"
#include "app/text_ids.h"
#include "app/texts.h"
#include "catalogue/catalogue.h"
#include "catalogue/scan_session.h"
#include "cli/catalogue_listing.h"
#include "cli/cli_text_ids.h"
#include "cli/commands.h"
#include "cli/console_front_end.h"
#include "cli/stop_signals.h"
#include "cli/recover_outcome.h"
#include "disk/drives.h"
#include "platform/device_table.h"
#include "platform/volumes.h"
#include "restore/output_path.h"
#include "restore/restore_writer.h"
#include "restore/same_disk.h"
#include "smart/smart_type_masks.h"

namespace kestory::cli {
namespace {

// The number of bytes a drive's scan covers: its extent, else its byte range, else its size.
int64_t DriveBytes(const DriveInfo& drive) {
  if (drive.ExtentLength > 0)
    return drive.ExtentLength;
  if (drive.EndOffset > drive.StartOffset)
    return drive.EndOffset - drive.StartOffset;
  return drive.TotalBytes;
}

// Remembers whether the pass scanned anything and how far it got: the drives done and the
// furthest percentage the drive in hand reported before a stop, weighed by the drives' sizes.
class ScanFrontEnd : public ConsoleFrontEnd {
 public:
  using ConsoleFrontEnd::ConsoleFrontEnd;
  void ScanStateChanged(bool scanning) override {
    ConsoleFrontEnd::ScanStateChanged(scanning);
    // Entering the scanning state clears the stop flag; a signal that came while the drives
    // were read must still stop the pass.
    if (scanning && StopSignal() != 0)
      StopRequested = true;
  }
  void DrivesRefreshed() override {
    ConsoleFrontEnd::DrivesRefreshed();
    total_bytes_ = 0;
    for (const DriveInfo& drive : Drives) {
      if (drive.Selected)
        total_bytes_ += DriveBytes(drive);
    }
  }
  void DriveScanStarted(int drive_index) override {
    ConsoleFrontEnd::DriveScanStarted(drive_index);
    if (current_ >= 0 && current_ < static_cast<int>(Drives.size()))
      done_bytes_ += DriveBytes(Drives[current_]);
    current_ = drive_index;
    current_percent_ = 0;
  }
  void SetProgress(int percent) override {
    ConsoleFrontEnd::SetProgress(percent);
    // After a stop the engines wind up (and a sweep reports 100 as it ends): how far the pass got
    // is what was reported before.
    if (current_ >= 0 && !StopRequested)
      current_percent_ = std::max(current_percent_, std::clamp(percent, 0, 100));
  }
  void ScanPassFinished(bool scanned_any) override { scanned_any_ = scanned_any; }
  bool scanned_any() const { return scanned_any_; }
  // Percent of the selected drives' bytes that the pass got through.
  int PercentDone() const {
    if (current_ < 0 || current_ >= static_cast<int>(Drives.size()))
      return 0;
    if (total_bytes_ <= 0)
      return current_percent_;
    const int64_t done = done_bytes_ + DriveBytes(Drives[current_]) / 100 * current_percent_;
    return static_cast<int>(std::clamp<int64_t>(done * 100 / total_bytes_, 0, 100));
  }

 private:
  bool scanned_any_ = false;
  int64_t total_bytes_ = 0;
  int64_t done_bytes_ = 0;
  int current_ = -1;
  int current_percent_ = 0;
};

// The settings of this run: the stored ones with the command line's scan options on top.
void ApplyScanOptions(const CliOptions& options) {
  Settings.ds = options.mode == ScanMode::Deep;
  Settings.rs = options.mode == ScanMode::Raw;
  Settings.sms = options.mode == ScanMode::Smart;
  if (options.tune)
    Settings.tune = *options.tune;
  if (options.zero_size)
    Settings.zf = true;
  // A command-line run lists deleted and lost files; live ones only when asked for.
  Settings.dtex = Settings.sdtex = options.existing;
  if (options.check_headers)
    Settings.cft = true;
  if (options.types)
    Settings.mask1 = *options.types;
  if (options.flat)
    Settings.kfs = false;
  if (options.no_timestamps)
    Settings.rts = false;
  if (options.folders.empty()) {
    FolderFilter.reset();
  } else {
    std::vector<std::string> folders;
    for (std::string folder : options.folders) {
      if (folder.empty() || folder.back() != '\\')
        folder += '\\';
      folders.push_back(folder);
    }
    FolderFilter = folders;
  }
}

// Ticks the entries that recover acts on: --id positions, or --all / the filters. Returns their
// positions in catalogue order (the order the restore writer takes them in).
std::vector<int32_t> TickRecoverSelection(const CliOptions& options) {
  std::vector<int32_t> positions;
  for (int32_t i = 0; i < CatalogueCount; ++i) {
    FileInfo& entry = Catalogue[i];
    bool chosen = IsListed(entry);
    if (chosen && !options.ids.empty()) {
      chosen = std::find(options.ids.begin(), options.ids.end(), i) != options.ids.end();
    }
    if (chosen && options.name)
      chosen = NameContains(entry.Name.view(), *options.name);
    if (chosen && options.status_min)
      chosen = entry.Status >= *options.status_min;
    entry.Checked = chosen ? 1 : 0;
    if (chosen)
      positions.push_back(i);
  }
  return positions;
}

// The same-disk check of a restore: a refusal (with the reason on err) unless allowed.
bool DestinationIsSafe(const CliOptions& options, std::ostream& err) {
  if (!IsDestinationOnScannedDevice(CatalogueCount, options.to))
    return true;
  err << UiText(text::kPossibleDataLoss) << ": " << UiText(text::kSameDiskWarning) << '\n';
  if (options.allow_same_disk)
    return true;
  err << UiText(text::kCliAllowSameDisk) << '\n';
  return false;
}

// The engine a scan mode needs; none for the default mode (each drive's own engine).
std::optional<std::pair<EngineRole, const char*>> ModeEngine(ScanMode mode) {
  switch (mode) {
    case ScanMode::Deep:
      return std::make_pair(EngineRole::Sweep, "deep");
    case ScanMode::Raw:
      return std::make_pair(EngineRole::Sweep, "raw");
    case ScanMode::Smart:
      return std::make_pair(EngineRole::Smart, "smart");
    case ScanMode::Default:
      break;
  }
  return std::nullopt;
}

// The --id positions that name no listed entry, each with its line on err.
bool IdsNameEntries(const CliOptions& options, std::ostream& err) {
  bool all_found = true;
  for (int32_t id : options.ids) {
    if (id >= CatalogueCount || !IsListed(Catalogue[id])) {
      err << UiText(text::kCliNoSuchEntry, std::to_string(id)) << '\n';
      all_found = false;
    }
  }
  return all_found;
}

bool AnyListed() {
  for (int32_t i = 0; i < CatalogueCount; ++i) {
    if (IsListed(Catalogue[i]))
      return true;
  }
  return false;
}

}  // namespace

int RunScanCommand(const CliOptions& options, std::ostream& out, std::ostream& err) {
  if (auto engine = ModeEngine(options.mode); engine && !HasEngine(engine->first)) {
    err << UiText(text::kCliModeNotAvailable, engine->second) << '\n';
    return kExitFailure;
  }
  LoadSettings();
  ApplyScanOptions(options);  // for this run only: never saved
  if (Settings.sms && !SelectsSmartTypes(Settings.mask1)) {
    err << UiText(text::kCliSmartNoTypes) << '\n';
    return kExitUsage;
  }
  InstallStopOnSignals();
  if (int status = PrepareDrives(options, err); status != kExitSuccess)
    return status;
  if (std::none_of(Drives.begin(), Drives.end(), [](const DriveInfo& d) { return d.Selected; })) {
    // Without a name only removable drives and images are taken: say so, and show what there is.
    err << UiText(text::kCliNoDriveGiven) << '\n';
    WriteDriveTable(err);
    return kExitUsage;
  }

  ScanFrontEnd front_end(err, options.progress, options.quiet);
  InstallFrontEnd(&front_end);
  for (const auto& drive : Drives) {
    if (drive.Selected && !HasEngine(ChooseEngineRole(drive))) {
      err << UiText(text::kCliNoEngine, drive.Label == "" ? drive.DevicePath : drive.Label) << '\n';
    }
  }
  {
    // The pass scans the drives chosen above: re-reading the list now could bring back the
    // list's own preselection (the system drive) when a chosen drive has gone meanwhile.
    const std::function<void()> refresh = std::exchange(RefreshDrivesHook, nullptr);
    StartScan();
    RefreshDrivesHook = refresh;
  }
  front_end.EndTransientLine();
  // A stop (Ctrl+C, SIGTERM) before the end of the pass: what is listed is what was found until
  // then.
  const bool partial = StopSignal() != 0;
  const bool found_any = AnyListed();

  int status = kExitSuccess;
  if (!front_end.scanned_any())
    status = kExitFailure;
  else if (!found_any)
    status = kExitNothingFound;
  else if (options.command != Command::Scan && !partial && !IdsNameEntries(options, err))
    status = kExitUsage;

  // recover --json / --csv prints what it did instead of the listing.
  const bool outcome_records =
      options.command == Command::Recover && options.format != OutputFormat::Lines;
  if (options.command == Command::Preview) {
    if (status == kExitSuccess && !partial)
      status = PreviewEntry(options, out, err);
  } else if ((options.command == Command::Scan || status != kExitUsage) && !outcome_records) {
    WriteCatalogueListing(out, options.format, partial, options.name);
  }
  if (partial) {
    err << UiText(text::kCliScanInterrupted, std::to_string(front_end.PercentDone()) + "%") << '\n';
  }

  std::vector<int32_t> positions;
  if (options.command == Command::Recover && status == kExitSuccess && partial) {
    err << UiText(text::kCliScanStoppedNoRestore) << '\n';
  } else if (options.command == Command::Recover && status == kExitSuccess) {
    positions = TickRecoverSelection(options);
    Settings.path = ExcludeTrailingSlash(options.to);
    RestoreSkipExisting = options.skip_existing;
    if (!DestinationIsSafe(options, err)) {
      status = kExitFailure;
      positions.clear();
    } else {
      // A signal after the scan stays in force: the restore then ends before its first file.
      UndeleteSelected();  // with nothing ticked it says "No file selected"
      front_end.EndTransientLine();
      RestoreSkipExisting = false;
      if (RestoreList.empty())
        status = kExitNothingFound;
      if (StopSignal() != 0 && !RestoreList.empty()) {
        // The file in hand when the stop came ended as interrupted and was removed.
        err << UiText(text::kCliRestoreInterrupted, std::to_string(RestoreSuccessCount) + "/" +
                                                        std::to_string(RestoreList.size()))
            << '\n';
      }
    }
  }
  if (options.command == Command::Recover) {
    const RecoverOutcome outcome(positions, outcome_records);
    if (!positions.empty()) {
      if (options.quiet)
        outcome.WriteFailures(err);
      else
        outcome.WriteSummaryLine(ExcludeTrailingSlash(options.to), err);
      if (outcome.tally().failed > 0 || outcome.tally().not_processed > 0)
        status = kExitFailure;
    }
    if (outcome_records)
      outcome.WriteRecords(out, options.format, partial || StopSignal() != 0,
                           ExcludeTrailingSlash(options.to));
  }
  InstallFrontEnd(nullptr);
  if (StopSignal() != 0)
    return StoppedExitStatus(StopSignal());
  return status;
}

}  // namespace kestory::cli

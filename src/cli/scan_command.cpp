// kestory-cli scan and recover: one scan pass over the chosen drives with the settings of this
// run, the catalogue printed, and for recover the chosen entries handed to the restore writer.
#include <algorithm>
#include <cctype>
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
#include "cli/recover_outcome.h"
#include "disk/drives.h"
#include "platform/device_table.h"
#include "platform/volumes.h"
#include "restore/output_path.h"
#include "restore/restore_writer.h"
#include "restore/same_disk.h"

namespace kestory::cli {
namespace {

// Remembers whether the pass scanned anything.
class ScanFrontEnd : public ConsoleFrontEnd {
 public:
  using ConsoleFrontEnd::ConsoleFrontEnd;
  void ScanPassFinished(bool scanned_any) override { scanned_any_ = scanned_any; }
  bool scanned_any() const { return scanned_any_; }

 private:
  bool scanned_any_ = false;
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
  if (options.existing)
    Settings.dtex = Settings.sdtex = true;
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

}  // namespace

int RunScanCommand(const CliOptions& options, std::ostream& out, std::ostream& err) {
  if (auto engine = ModeEngine(options.mode); engine && !HasEngine(engine->first)) {
    err << UiText(text::kCliModeNotAvailable, engine->second) << '\n';
    return kExitFailure;
  }
  LoadSettings();
  ApplyScanOptions(options);  // for this run only: never saved
  if (!PrepareDrives(options, err))
    return kExitFailure;

  ScanFrontEnd front_end(err, options.progress, options.quiet);
  InstallFrontEnd(&front_end);
  InstallStopOnInterrupt();
  for (const auto& drive : Drives) {
    if (drive.Selected && !HasEngine(ChooseEngineRole(drive))) {
      err << UiText(text::kCliNoEngine, drive.Label == "" ? drive.DevicePath : drive.Label) << '\n';
    }
  }
  StartScan();
  front_end.EndTransientLine();
  // A Stop (Ctrl+C) before the end of the pass: what is listed is what was found until then.
  const bool partial = StopRequested.load();

  int status = front_end.scanned_any() ? kExitSuccess : kExitFailure;
  if (options.command == Command::Preview) {
    if (status == kExitSuccess)
      status = IdsNameEntries(options, err) ? PreviewEntry(options, out, err) : kExitFailure;
    InstallFrontEnd(nullptr);
    return status;
  }
  const bool recover = options.command == Command::Recover && status == kExitSuccess;
  if (recover && !IdsNameEntries(options, err)) {
    InstallFrontEnd(nullptr);
    return kExitFailure;
  }
  // recover --json / --csv prints what it did instead of the listing.
  const bool outcome_records =
      options.command == Command::Recover && options.format != OutputFormat::Lines;
  if (!outcome_records)
    WriteCatalogueListing(out, options.format, partial, options.name);

  std::vector<int32_t> positions;
  if (recover) {
    positions = TickRecoverSelection(options);
    Settings.path = ExcludeTrailingSlash(options.to);
    RestoreSkipExisting = options.skip_existing;
    // A Stop (Ctrl+C) during the scan stays in force: the restore then ends before its first file.
    if (!DestinationIsSafe(options, err)) {
      status = kExitFailure;
      positions.clear();
    } else {
      UndeleteSelected();  // with nothing ticked it says "No file selected"
      front_end.EndTransientLine();
      RestoreSkipExisting = false;
      if (RestoreList.empty())
        status = kExitFailure;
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
      outcome.WriteRecords(out, options.format, partial || StopRequested.load(),
                           ExcludeTrailingSlash(options.to));
  }
  InstallFrontEnd(nullptr);
  return status;
}

}  // namespace kestory::cli

// kestory-cli scan and recover: one scan pass over the chosen drives with the settings of this
// run, the catalogue printed, and for recover the chosen entries handed to the restore writer.
#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "app/settings.h"
#include "app/text_ids.h"
#include "app/texts.h"
#include "catalogue/catalogue.h"
#include "catalogue/scan_session.h"
#include "cli/cli_text_ids.h"
#include "cli/commands.h"
#include "cli/console_front_end.h"
#include "cli/record_writers.h"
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
    Settings.mask1 = static_cast<int32_t>(std::stol(*options.types, nullptr, 0));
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

std::string DriveText(const FileInfo& entry) {
  if (entry.DriveIndex < 0 || entry.DriveIndex >= static_cast<int>(Drives.size()))
    return "";
  const DriveInfo& drive = Drives[entry.DriveIndex];
  if (drive.Letter != '?') {
    return std::string(1,
                       static_cast<char>(std::toupper(static_cast<unsigned char>(drive.Letter)))) +
           ":";
  }
  return drive.RawDevicePath.empty() ? drive.DevicePath : drive.RawDevicePath;
}

Record EntryRecord(int32_t position, const FileInfo& entry) {
  return {
      {"position", int64_t{position}},
      {"drive", DriveText(entry)},
      {"kind", int64_t{entry.Kind}},
      {"name", entry.Name.str()},
      {"path", entry.Path.str()},
      {"status", int64_t{entry.Status}},
      {"status_text", StatusText(entry.Status)},
      {"size", int64_t{entry.Size}},
      {"created", FormatIsoDateTime(entry.Created)},
      {"modified", FormatIsoDateTime(entry.Modified)},
      {"record_no", int64_t{entry.RecordNo}},
      {"data_start", int64_t{entry.DataStart}},
  };
}

// One line per entry: position, status word and code, size, modified date, path and name.
void WriteEntryLine(std::ostream& out, int32_t position, const FileInfo& entry) {
  out << position << '\t' << StatusText(entry.Status) << " (" << static_cast<int>(entry.Status)
      << ")\t" << entry.Size << '\t' << FormatDateTime(entry.Created) << '\t'
      << FormatDateTime(entry.Modified) << '\t' << entry.Path.view() << entry.Name.view() << '\n';
}

bool IsListed(const FileInfo& entry) {
  return entry.DriveIndex >= 0 && !entry.Name.empty();
}

bool ContainsIgnoringCase(std::string_view text, std::string_view part) {
  auto it = std::search(text.begin(), text.end(), part.begin(), part.end(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) ==
           std::tolower(static_cast<unsigned char>(b));
  });
  return it != text.end();
}

// Ticks the entries that recover acts on: --id positions, or --all / the filters.
void TickRecoverSelection(const CliOptions& options) {
  for (int32_t i = 0; i < CatalogueCount; ++i) {
    FileInfo& entry = Catalogue[i];
    bool chosen = IsListed(entry);
    if (chosen && !options.ids.empty()) {
      chosen = std::find(options.ids.begin(), options.ids.end(), i) != options.ids.end();
    }
    if (chosen && options.name)
      chosen = ContainsIgnoringCase(entry.Name.view(), *options.name);
    if (chosen && options.status_min)
      chosen = entry.Status >= *options.status_min;
    entry.Checked = chosen ? 1 : 0;
  }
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

}  // namespace

int RunScanCommand(const CliOptions& options, std::ostream& out, std::ostream& err) {
  LoadSettings();
  ApplyScanOptions(options);  // for this run only: never saved
  if (!PrepareDrives(options, err))
    return kExitFailure;

  ScanFrontEnd front_end(err);
  InstallFrontEnd(&front_end);
  InstallStopOnInterrupt();
  for (const auto& drive : Drives) {
    if (drive.Selected && !HasEngine(ChooseEngineRole(drive))) {
      err << UiText(text::kCliNoEngine, drive.Label == "" ? drive.DevicePath : drive.Label) << '\n';
    }
  }
  StartScan();

  std::vector<Record> records;
  for (int32_t i = 0; i < CatalogueCount; ++i) {
    const FileInfo& entry = Catalogue[i];
    if (!IsListed(entry))
      continue;
    if (options.format == OutputFormat::Lines) {
      WriteEntryLine(out, i, entry);
    } else {
      records.push_back(EntryRecord(i, entry));
    }
  }
  if (options.format == OutputFormat::Json)
    WriteJson(out, records);
  if (options.format == OutputFormat::Csv)
    WriteCsv(out, records);

  int status = front_end.scanned_any() ? kExitSuccess : kExitFailure;
  if (options.command == Command::Recover && status == kExitSuccess) {
    TickRecoverSelection(options);
    Settings.path = ExcludeTrailingSlash(options.to);
    StopRequested = false;
    if (!DestinationIsSafe(options, err)) {
      status = kExitFailure;
    } else {
      UndeleteSelected();  // with nothing ticked it says "No file selected"
      if (RestoreList.empty() || RestoreSuccessCount < static_cast<int64_t>(RestoreList.size()))
        status = kExitFailure;
    }
  }
  InstallFrontEnd(nullptr);
  return status;
}

}  // namespace kestory::cli

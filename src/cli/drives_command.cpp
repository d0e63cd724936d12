// kestory-cli drives: the drive list as a table or as JSON.
#include <algorithm>
#include <cctype>
#include <iomanip>

#include "app/texts.h"
#include "cli/cli_text_ids.h"
#include "cli/commands.h"
#include "cli/record_writers.h"
#include "disk/drives.h"

namespace kestory::cli {
namespace {

// Upper-cased for display; a drive without a letter shows "?".
std::string LetterText(const DriveInfo& drive) {
  if (drive.Letter == '?')
    return "?";
  return std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(drive.Letter))));
}

// The Linux device behind a drive: the volume path of a lettered drive, the device path of one
// without letter, the disk (block device or image file) of an unallocated area.
std::string DeviceText(const DriveInfo& drive) {
  // An unallocated area has a raw device path, but its disk path is preferred when known. That way
  // the table shows the block device or image file.
  if (!drive.RawDevicePath.empty())
    return drive.DiskPath.empty() ? drive.RawDevicePath : drive.DiskPath;
  if (!drive.VolumePath.empty())
    return drive.VolumePath;
  return drive.DevicePath;
}

// "1.46 GB": the drive tree's size text without its parentheses.
std::string ByteText(int64_t bytes) {
  // DriveSizeText reads SizeMB, so a throwaway DriveInfo carries the byte count converted to
  // mebibytes.
  DriveInfo sized;
  sized.SizeMB = static_cast<double>(bytes) / 1048576.0;
  std::string text = DriveSizeText(sized);
  // Keeps the text between the first '(' and the last ')'. Without such a pair, the whole size
  // text comes back unchanged.
  size_t open = text.find('(');
  size_t close = text.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open)
    return text;
  return text.substr(open + 1, close - open - 1);
}

// device_path falls back to the volume path when the device path is empty. The numeric fields are
// widened to int64_t so that they fill the number alternative of a field value.
Record DriveRecord(const DriveInfo& drive) {
  return {
      {"letter", LetterText(drive)},
      {"label", drive.Label},
      {"device_path", drive.DevicePath.empty() ? drive.VolumePath : drive.DevicePath},
      {"raw_device_path", drive.RawDevicePath},
      {"fs", drive.FsName},
      {"fs_type", int64_t{drive.FsType}},
      {"media_kind", int64_t{drive.MediaKind}},
      {"start_offset", int64_t{drive.StartOffset}},
      {"end_offset", int64_t{drive.EndOffset}},
      {"total_bytes", int64_t{drive.TotalBytes}},
      {"free_bytes", int64_t{drive.FreeBytes}},
      {"cluster_size", int64_t{drive.ClusterSize}},
      {"selected", drive.Selected},
  };
}

}  // namespace

void WriteDriveTable(std::ostream& out) {
  std::vector<std::vector<std::string>> rows;
  rows.push_back({UiText(text::kCliHeaderLetter), UiText(text::kCliHeaderLabel),
                  UiText(text::kCliHeaderFs), UiText(text::kCliHeaderSize),
                  UiText(text::kCliHeaderFree), UiText(text::kCliHeaderSelected),
                  UiText(text::kCliHeaderDevice)});
  for (const auto& drive : Drives) {
    rows.push_back({drive.Label, drive.FsLabel, drive.FsName, ByteText(drive.TotalBytes),
                    ByteText(drive.FreeBytes),
                    UiText(drive.Selected ? text::kCliYes : text::kCliNo), DeviceText(drive)});
  }
  // Each column is as wide as its longest cell, header included. rows[0] is the header, so the
  // rows are never empty.
  std::vector<size_t> widths(rows[0].size(), 0);
  for (const auto& row : rows) {
    for (size_t c = 0; c < row.size(); ++c)
      widths[c] = std::max(widths[c], row[c].size());
  }
  for (const auto& row : rows) {
    for (size_t c = 0; c < row.size(); ++c) {
      bool last = c + 1 == row.size();
      // Columns 3 and 4 hold the size and free space and are right-aligned so the numbers line up.
      // The last column gets no padding, so lines carry no trailing spaces.
      bool numeric = c == 3 || c == 4;
      if (numeric) {
        out << std::setw(static_cast<int>(widths[c])) << std::right << row[c];
      } else if (last) {
        out << row[c];
      } else {
        out << std::setw(static_cast<int>(widths[c])) << std::left << row[c];
      }
      if (!last)
        out << "  ";
    }
    out << '\n';
  }
}

int RunDrivesCommand(const CliOptions& options, std::ostream& out, std::ostream& err) {
  // Image attachment and drive selection come first. A failure or usage status is returned before
  // anything is written to out.
  if (int status = PrepareDrives(options, err); status != kExitSuccess)
    return status;
  // JSON lists every drive, selected or not, each with its selected flag; any other format gets
  // the aligned table.
  if (options.format == OutputFormat::Json) {
    std::vector<Record> records;
    for (const auto& drive : Drives)
      records.push_back(DriveRecord(drive));
    WriteJson(out, records);
    return kExitSuccess;
  }
  WriteDriveTable(out);
  return kExitSuccess;
}

}  // namespace kestory::cli

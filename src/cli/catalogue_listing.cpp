// The listing of scan and recover, written in large blocks: per entry only its
// own fields are formatted (the status words and drive names are looked up once
// per listing).
#include "cli/catalogue_listing.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "cli/record_writers.h"
#include "disk/drive_info.h"

namespace kestory::cli {
namespace {

// Lines are gathered in one string and written out once it holds at least this many bytes (1 MiB),
// so the stream gets few large writes instead of one per entry.
constexpr size_t kBlockBytes = 1 << 20;

// The column names of the JSON and CSV records, in the order WriteRecords hands over each entry's
// fields; a field added there needs its key at the same place here.
const std::vector<std::string> kEntryKeys = {
    "position", "drive",       "device", "kind",    "kind_name", "name",      "path",
    "status",   "status_text", "size",   "created", "modified",  "record_no", "data_start",
};

// "C:" for a lettered drive, else its device path.
std::string DriveText(const DriveInfo& drive) {
  // A drive without a letter holds '?'; it is named by its raw device path, or by its device path
  // when that is empty.
  if (drive.Letter != '?') {
    return std::string(1,
                       static_cast<char>(std::toupper(static_cast<unsigned char>(drive.Letter)))) +
           ":";
  }
  return drive.RawDevicePath.empty() ? drive.DevicePath : drive.RawDevicePath;
}

// The texts that many entries share, looked up once.
class SharedTexts {
 public:
  SharedTexts() {
    // Every int8_t code from -128 to 127 gets its text, stored at the code's byte value (-1 at
    // 255), so Status indexes the array without a range check.
    for (int code = -128; code < 128; ++code)
      status_[static_cast<uint8_t>(code)] = StatusText(static_cast<int8_t>(code));
    // drives_ and devices_ take the same indices as Drives, so an entry's DriveIndex picks its
    // texts directly.
    for (size_t i = 0; i < Drives.size(); ++i) {
      drives_.push_back(DriveText(Drives[i]));
      devices_.push_back(DriveDevice(static_cast<int32_t>(i)));
    }
  }
  const std::string& Status(int8_t code) const { return status_[static_cast<uint8_t>(code)]; }
  std::string_view Drive(int32_t index) const {
    // An index outside Drives yields an empty text, so an entry with such a drive still gets a
    // column.
    if (index < 0 || index >= static_cast<int32_t>(drives_.size()))
      return {};
    return drives_[index];
  }
  std::string_view Device(int32_t index) const {
    if (index < 0 || index >= static_cast<int32_t>(devices_.size()))
      return {};
    return devices_[index];
  }

 private:
  std::array<std::string, 256> status_;
  std::vector<std::string> drives_;
  std::vector<std::string> devices_;
};

void AppendNumber(std::string& out, int64_t value) {
  char digits[24];
  // Twenty-four characters hold any int64_t with its sign (at most 20); should to_chars fail,
  // nothing is appended.
  auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, error == std::errc() ? end : digits);
}

// One line per entry: position, status word and code, size, created and
// modified dates, path and name; a missing date is an empty column.
void WriteLines(std::ostream& out, const SharedTexts& texts,
                const std::optional<std::string>& name) {
  std::string block;
  // A quarter more than a block, so the line that carries the text past kBlockBytes usually fits
  // without the string growing.
  block.reserve(kBlockBytes + kBlockBytes / 4);
  for (int32_t i = 0; i < CatalogueCount; ++i) {
    const FileInfo& entry = Catalogue[i];
    // The same test as WriteRecords: only entries that IsListed passes and, when a name is given,
    // whose name contains it without regard to ASCII case.
    if (!IsListed(entry) || (name && !NameContains(entry.Name.view(), *name)))
      continue;
    AppendNumber(block, i);
    block += '\t';
    block += texts.Status(entry.Status);
    block += " (";
    AppendNumber(block, entry.Status);
    block += ")\t";
    AppendNumber(block, entry.Size);
    block += '\t';
    block += FormatDateTime(entry.Created);
    block += '\t';
    block += FormatDateTime(entry.Modified);
    block += '\t';
    // Path and name are joined with nothing between them.
    block += entry.Path.view();
    block += entry.Name.view();
    block += '\n';
    // Written once a block is full; the line just added is included, so a block can end a little
    // past kBlockBytes.
    if (block.size() >= kBlockBytes) {
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
      block.clear();
    }
  }
  // The rest after the last full block; this can be empty.
  out.write(block.data(), static_cast<std::streamsize>(block.size()));
}

// An ISO date with its offset, or null where the volume holds none.
void DateField(RecordBlockWriter& writer, DateTime value) {
  // An empty text stands for a date the volume does not hold, and becomes null rather than an
  // empty string.
  std::string text = IsoDateTimeWithOffset(value);
  if (text.empty())
    writer.Null();
  else
    writer.Text(text);
}

void WriteRecords(std::ostream& out, RecordFormat format, const SharedTexts& texts, bool partial,
                  const std::optional<std::string>& name) {
  const JsonEnvelope envelope{partial, "entries", ""};
  RecordBlockWriter writer(out, format, kEntryKeys, &envelope);
  for (int32_t i = 0; i < CatalogueCount; ++i) {
    const FileInfo& entry = Catalogue[i];
    if (!IsListed(entry) || (name && !NameContains(entry.Name.view(), *name)))
      continue;
    // The values go in the order of kEntryKeys; EndRecord closes each entry and Finish the whole
    // output, also when no entry is listed.
    writer.Number(i);
    writer.Text(texts.Drive(entry.DriveIndex));
    writer.Text(texts.Device(entry.DriveIndex));
    writer.Number(entry.Kind);
    writer.Text(KindName(entry.Kind));
    writer.Text(entry.Name.view());
    writer.Text(entry.Path.view());
    writer.Number(entry.Status);
    writer.Text(texts.Status(entry.Status));
    writer.Number(entry.Size);
    DateField(writer, entry.Created);
    DateField(writer, entry.Modified);
    writer.Number(entry.RecordNo);
    writer.Number(entry.DataStart);
    writer.EndRecord();
  }
  writer.Finish();
}

}  // namespace

bool IsListed(const FileInfo& entry) {
  // Entries with a negative drive index or an empty name are left out of both listings.
  return entry.DriveIndex >= 0 && !entry.Name.empty();
}

bool NameContains(std::string_view name, std::string_view text) {
  // An empty text is found at the start of any non-empty name; an empty name contains nothing,
  // since the search then returns name.end().
  auto it = std::search(name.begin(), name.end(), text.begin(), text.end(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) ==
           std::tolower(static_cast<unsigned char>(b));
  });
  return it != name.end();
}

void WriteCatalogueListing(std::ostream& out, OutputFormat format, bool partial,
                           const std::optional<std::string>& name) {
  const SharedTexts texts;
  switch (format) {
    case OutputFormat::Lines:
      WriteLines(out, texts, name);
      break;
    case OutputFormat::Json:
      WriteRecords(out, RecordFormat::Json, texts, partial, name);
      break;
    case OutputFormat::Csv:
      WriteRecords(out, RecordFormat::Csv, texts, partial, name);
      break;
  }
}

std::string_view KindName(uint8_t kind) {
  switch (kind) {
    case FatEntry:
    case Fat32Entry:
    case NtfsRecord:
      return "deleted";
    case SweptFatEntry:
    case SweptNtfsRecord:
      return "swept";
    case CarvedFile:
      return "carved";
    default:
      return "";
  }
}

std::string DriveName(int32_t drive_index) {
  if (drive_index < 0 || drive_index >= static_cast<int32_t>(Drives.size()))
    return {};
  return DriveText(Drives[static_cast<size_t>(drive_index)]);
}

std::string DriveDevice(int32_t drive_index) {
  if (drive_index < 0 || drive_index >= static_cast<int32_t>(Drives.size()))
    return {};
  const DriveInfo& drive = Drives[static_cast<size_t>(drive_index)];
  // The first non-empty of the device, volume, disk and raw device paths, in that order; empty
  // when all four are.
  for (const std::string* path :
       {&drive.DevicePath, &drive.VolumePath, &drive.DiskPath, &drive.RawDevicePath}) {
    if (!path->empty())
      return *path;
  }
  return {};
}

std::string IsoDateTimeWithOffset(DateTime value) {
  std::string text = FormatIsoDateTime(value);
  if (text.empty())
    return text;
  // Dates are held in local time, taken from UTC with TimeZoneBias (minutes from local to UTC).
  const int32_t offset = -TimeZoneBias;
  char zone[16];
  std::snprintf(zone, sizeof zone, "%c%02d:%02d", offset < 0 ? '-' : '+', std::abs(offset) / 60,
                std::abs(offset) % 60);
  return text + zone;
}

}  // namespace kestory::cli

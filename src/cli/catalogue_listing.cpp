// The listing of scan and recover, written in large blocks: per entry only its
// own fields are formatted (the status words and drive names are looked up once
// per listing).
#include "cli/catalogue_listing.h"

#include <array>
#include <cctype>
#include <charconv>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "cli/record_writers.h"
#include "disk/drive_info.h"

namespace kestory::cli {
namespace {

constexpr size_t kBlockBytes = 1 << 20;

const std::vector<std::string> kEntryKeys = {
    "position",    "drive", "kind",    "name",     "path",      "status",
    "status_text", "size",  "created", "modified", "record_no", "data_start",
};

// "C:" for a lettered drive, else its device path.
std::string DriveText(const DriveInfo& drive) {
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
    for (int code = -128; code < 128; ++code)
      status_[static_cast<uint8_t>(code)] = StatusText(static_cast<int8_t>(code));
    for (const DriveInfo& drive : Drives)
      drives_.push_back(DriveText(drive));
  }
  const std::string& Status(int8_t code) const { return status_[static_cast<uint8_t>(code)]; }
  std::string_view Drive(int32_t index) const {
    if (index < 0 || index >= static_cast<int32_t>(drives_.size()))
      return {};
    return drives_[index];
  }

 private:
  std::array<std::string, 256> status_;
  std::vector<std::string> drives_;
};

void AppendNumber(std::string& out, int64_t value) {
  char digits[24];
  auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, error == std::errc() ? end : digits);
}

// One line per entry: position, status word and code, size, created and
// modified dates, path and name; a missing date is an empty column.
void WriteLines(std::ostream& out, const SharedTexts& texts) {
  std::string block;
  block.reserve(kBlockBytes + kBlockBytes / 4);
  for (int32_t i = 0; i < CatalogueCount; ++i) {
    const FileInfo& entry = Catalogue[i];
    if (!IsListed(entry))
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
    AppendPrintable(block, entry.Path.view());
    AppendPrintable(block, entry.Name.view());
    block += '\n';
    if (block.size() >= kBlockBytes) {
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
      block.clear();
    }
  }
  out.write(block.data(), static_cast<std::streamsize>(block.size()));
}

// An ISO date, or null where the volume holds none.
void DateField(RecordBlockWriter& writer, DateTime value) {
  std::string text = FormatIsoDateTime(value);
  if (text.empty())
    writer.Null();
  else
    writer.Text(text);
}

void WriteRecords(std::ostream& out, RecordFormat format, const SharedTexts& texts) {
  RecordBlockWriter writer(out, format, kEntryKeys);
  for (int32_t i = 0; i < CatalogueCount; ++i) {
    const FileInfo& entry = Catalogue[i];
    if (!IsListed(entry))
      continue;
    writer.Number(i);
    writer.Text(texts.Drive(entry.DriveIndex));
    writer.Number(entry.Kind);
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
  return entry.DriveIndex >= 0 && !entry.Name.empty();
}

void WriteCatalogueListing(std::ostream& out, OutputFormat format) {
  const SharedTexts texts;
  switch (format) {
    case OutputFormat::Lines:
      WriteLines(out, texts);
      break;
    case OutputFormat::Json:
      WriteRecords(out, RecordFormat::Json, texts);
      break;
    case OutputFormat::Csv:
      WriteRecords(out, RecordFormat::Csv, texts);
      break;
  }
}

}  // namespace kestory::cli

/*
 * Parses the kernel's mountinfo text into MountEntry records. Each line is split on spaces, the
 * optional fields are skipped up to the "-" separator, and the octal escapes in path fields are
 * decoded.
 */
#include "platform/mountinfo.h"

#include <fstream>
#include <sstream>

namespace kestory::platform {
namespace {

constexpr char kMountInfoPath[] = "/proc/self/mountinfo";
constexpr std::string_view kOptionalFieldsEnd = "-";

// Fields of a mountinfo line before the "-" separator.
constexpr size_t kDeviceNumberField = 2;
constexpr size_t kRootField = 3;
constexpr size_t kMountPointField = 4;
constexpr size_t kFirstOptionalField = 6;

bool IsOctalDigit(char c) {
  return c >= '0' && c <= '7';
}

// Runs of spaces count as one separator, so no empty fields are produced.
std::vector<std::string_view> SplitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t position = 0;
  while (position < line.size()) {
    size_t start = line.find_first_not_of(' ', position);
    if (start == std::string_view::npos)
      break;
    size_t end = line.find(' ', start);
    if (end == std::string_view::npos)
      end = line.size();
    fields.push_back(line.substr(start, end - start));
    position = end;
  }
  return fields;
}

}  // namespace

std::string DecodeMountField(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (size_t i = 0; i < field.size(); ++i) {
    // Only a backslash followed by three octal digits, the first at most 3, is decoded; this keeps
    // the value within one byte. For example, "\040" becomes a space. Any other backslash is
    // copied as it is.
    if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] <= '3' &&
        IsOctalDigit(field[i + 1]) && IsOctalDigit(field[i + 2]) && IsOctalDigit(field[i + 3])) {
      int value = (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
      out += static_cast<char>(value);
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

std::vector<MountEntry> ParseMountInfo(std::string_view text) {
  std::vector<MountEntry> entries;
  size_t position = 0;
  while (position < text.size()) {
    size_t end = text.find('\n', position);
    if (end == std::string_view::npos)
      end = text.size();
    std::vector<std::string_view> fields = SplitFields(text.substr(position, end - position));
    // A last line without a newline ends the loop because position then passes the text size.
    position = end + 1;
    // The search starts at the first optional field. A line with no "-" ends with separator equal
    // to the field count and is skipped.
    size_t separator = kFirstOptionalField;
    while (separator < fields.size() && fields[separator] != kOptionalFieldsEnd)
      ++separator;
    // Passing this check means there are at least nine fields, so fields 2 to 4 read below exist.
    if (separator + 2 >= fields.size())
      continue;  // needs the type and the source after "-"
    MountEntry entry;
    entry.device_number = std::string(fields[kDeviceNumberField]);
    entry.root = DecodeMountField(fields[kRootField]);
    entry.mount_point = DecodeMountField(fields[kMountPointField]);
    entry.fs_type = DecodeMountField(fields[separator + 1]);
    entry.source = DecodeMountField(fields[separator + 2]);
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::vector<MountEntry> ReadMountInfo() {
  std::ifstream in(kMountInfoPath);
  if (!in)
    return {};
  std::ostringstream text;
  text << in.rdbuf();
  return ParseMountInfo(text.str());
}

}  // namespace kestory::platform

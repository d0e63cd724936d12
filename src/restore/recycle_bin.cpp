#include "restore/recycle_bin.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>

#include "catalogue/cat_string.h"
#include "platform/little_endian.h"
#include "platform/text_codec.h"
#include "platform/volumes.h"

namespace kestory {
namespace {

// Index header.
constexpr size_t kVersionOffset = 0;
constexpr size_t kRecordSizeOffset = 12;
constexpr size_t kVersionHeaderBytes = 16;
constexpr uint32_t kVersion9x = 0;
constexpr uint32_t kVersionNt = 5;

// Index record.
constexpr size_t kNarrowPathOffset = 0;
constexpr size_t kNarrowPathBytes = 260;
constexpr size_t kRecordNumberOffset = 260;
constexpr size_t kFileSizeOffset = 276;
constexpr size_t kWidePathOffset = 280;
constexpr size_t kWidePathUnits = 260;

// A bin index is a few hundred KiB at most; anything past this is not read.
constexpr uintmax_t kLargestIndexBytes = 64u * 1024 * 1024;

constexpr size_t kMostNameDigits = 30;

// The bin folder whose index is held, and that index.
struct RecycleCache {
  std::unique_ptr<TRecycler> recycler;
  std::string folder;
};
RecycleCache recycle_cache;

char AsciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
char AsciiUpper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return AsciiLower(x) == AsciiLower(y);
         });
}

// The zero-terminated 8-bit path of a record (all 260 bytes when it has no terminator).
std::string NarrowPath(std::span<const uint8_t> record) {
  std::span<const uint8_t> field = record.subspan(kNarrowPathOffset, kNarrowPathBytes);
  auto end = std::find(field.begin(), field.end(), uint8_t{0});
  return std::string(field.begin(), end);
}

// The zero-terminated UTF-16 path of a wide record (all 260 units when it has no terminator).
std::string WidePath(std::span<const uint8_t> record) {
  std::u16string path;
  for (size_t unit = 0; unit < kWidePathUnits; ++unit) {
    char16_t c = platform::ReadLe16(record, kWidePathOffset + unit * 2);
    if (c == 0)
      break;
    path.push_back(c);
  }
  return WideToAnsi(path);
}

// The key a recycled name is filed under: its number ("Dc5.txt" is record 5 of the index, as in
// the bins Windows XP wrote), "" when it has no digits.
std::string RecycledNameKey(std::string_view name) {
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(), AsciiLower);
  if (!lower.empty() && lower[0] == '_')
    lower[0] = 'd';  // a deleted FAT entry shows its lost first character as "_"
  if (lower.empty() || lower[0] != 'd')
    return {};
  std::string digits;
  for (size_t i = 2; i < lower.size() && digits.size() < kMostNameDigits; ++i) {
    if (lower[i] < '0' || lower[i] > '9')
      break;
    digits.push_back(lower[i]);
  }
  if (digits.empty())
    return {};
  int32_t value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size())
    return digits;  // not a valid integer: the digits themselves
  return std::to_string(value);
}

// The whole index file at `location`, or nothing when it is not a plain file or cannot be read.
std::vector<uint8_t> ReadIndexFile(const std::string& location) {
  std::error_code error;
  std::filesystem::file_status status = std::filesystem::symlink_status(location, error);
  if (error || !std::filesystem::is_regular_file(status))
    return {};
  uintmax_t size = std::filesystem::file_size(location, error);
  if (error)
    return {};
  std::vector<uint8_t> bytes(static_cast<size_t>(std::min(size, kLargestIndexBytes)));
  std::ifstream in(location, std::ios::binary);
  if (!in)
    return {};
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  return bytes;
}

}  // namespace

std::string WideToAnsi(std::u16string_view text, uint32_t /*code_page*/) {
  if (text.empty())
    return {};
  return platform::Utf16ToUtf8(text);
}

bool IsRecycleBinPath(std::string_view path) {
  size_t colon = path.find(':');
  std::string_view rest = path;
  if (colon != std::string_view::npos)
    rest = path.substr(std::min(colon + 2, path.size()));  // the ":" and the "\" after it
  rest = rest.substr(0, rest.find('\\'));
  std::string folder(rest);
  std::transform(folder.begin(), folder.end(), folder.begin(), AsciiUpper);
  return folder == RecycleBinFolderName;
}

void TRecycler::Clear() {
  lines_.clear();
  record_size_ = 0;
}

void TRecycler::LoadRecycleIndex(std::span<const uint8_t> index) {
  Clear();
  if (index.size() < kVersionHeaderBytes)
    return;
  uint32_t version = platform::ReadLe32(index, kVersionOffset);
  if (version != kVersion9x && version != kVersionNt)
    return;
  record_size_ = platform::ReadLe32(index, kRecordSizeOffset);
  const bool narrow = record_size_ == kNarrowRecordBytes;
  const size_t layout_bytes = narrow ? kNarrowRecordBytes : kWideRecordBytes;
  // Records follow each other at the header's record size; a size smaller than the layout read
  // (0 included) would reread the same bytes forever, so the step is never below the layout.
  const uint64_t step = std::max<uint64_t>(record_size_, layout_bytes);
  for (uint64_t position = kHeaderBytes;
       position < index.size() && index.size() - position >= layout_bytes; position += step) {
    std::span<const uint8_t> record = index.subspan(static_cast<size_t>(position), layout_bytes);
    std::string path = narrow ? NarrowPath(record) : WidePath(record);
    uint32_t number = platform::ReadLe32(record, kRecordNumberOffset);
    uint32_t size = platform::ReadLe32(record, kFileSizeOffset);
    lines_.push_back(std::to_string(number) + "=" + std::to_string(size) + "," + path);
  }
}

std::string TRecycler::LookupRecycledFile(std::string_view name) const {
  std::string key = RecycledNameKey(name);
  if (key.empty())
    return {};
  for (const std::string& line : lines_) {
    size_t equals = line.find('=');
    if (equals == std::string::npos ||
        !EqualIgnoringCase(std::string_view(line).substr(0, equals), key))
      continue;
    size_t comma = line.find(',', equals + 1);
    return comma == std::string::npos ? std::string() : line.substr(comma + 1);
  }
  return {};
}

void ResetRecycleCache(bool release) {
  recycle_cache.folder.clear();
  if (release)
    recycle_cache.recycler.reset();
}

std::string RecycleIndexLocation(std::string_view folder_path, std::string_view mount_point) {
  if (mount_point.empty())
    return {};
  size_t colon = folder_path.find(':');
  std::string_view rest =
      colon == std::string_view::npos ? folder_path : folder_path.substr(colon + 1);
  std::string location(mount_point);
  while (!rest.empty()) {
    size_t backslash = rest.find('\\');
    std::string_view component = rest.substr(0, backslash);
    rest = backslash == std::string_view::npos ? std::string_view() : rest.substr(backslash + 1);
    if (component.empty())
      continue;  // the root's backslash and the trailing one
    // The names come from the scanned volume: none may lead outside the mount point.
    if (component == "." || component == ".." || component.find('/') != std::string_view::npos ||
        component.find('\0') != std::string_view::npos)
      return {};
    if (location.back() != '/')
      location.push_back('/');
    location.append(component);
  }
  if (location.back() != '/')
    location.push_back('/');
  location.append(RecycleIndexFileName);
  return location;
}

void ResolveRecycledName(FileInfo& entry,
                         const std::function<std::string(char)>& mount_point_of_letter) {
  const std::string folder = entry.Path.str();
  if (!recycle_cache.recycler)
    recycle_cache.recycler = std::make_unique<TRecycler>();
  TRecycler& recycler = *recycle_cache.recycler;
  if (folder != recycle_cache.folder) {
    recycle_cache.folder = folder;
    recycler.Clear();
    char letter = folder.size() >= 2 && folder[1] == ':' ? folder[0] : entry.DriveLetter;
    std::string location = RecycleIndexLocation(folder, mount_point_of_letter(letter));
    if (!location.empty())
      recycler.LoadRecycleIndex(ReadIndexFile(location));
  }
  std::string former = recycler.LookupRecycledFile(entry.Name.view());
  if (former.empty())
    return;
  size_t last_backslash = former.rfind('\\');
  std::string_view former_view(former);
  std::string_view former_folder = last_backslash == std::string::npos
                                       ? std::string_view()
                                       : former_view.substr(0, last_backslash + 1);
  std::string_view former_name =
      last_backslash == std::string::npos ? former_view : former_view.substr(last_backslash + 1);
  entry.Path = PoolPath(former_folder);
  entry.Name = PoolName(former_name);
}

void ResolveRecycledName(FileInfo& entry) {
  ResolveRecycledName(entry, [](char letter) { return platform::MountPointOfLetter(letter); });
}

}  // namespace kestory

// The content detector of Office compound files (DOC, XLS, PPT).
#include "smart/detectors/detectors.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

#include "app/text_ids.h"
#include "platform/little_endian.h"
#include "smart/detectors/compound_file_measure.h"
#include "smart/smart_filters.h"

namespace kestory {
namespace {

// Compound-file header (the first 512 bytes).
constexpr size_t kHeaderBytes = 512;
constexpr uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr size_t kClassId = 8;
constexpr size_t kClassIdBytes = 16;
constexpr size_t kMajorVersion = 26;
constexpr size_t kByteOrder = 28;
constexpr size_t kSectorShift = 30;
constexpr size_t kMiniSectorShift = 32;
constexpr size_t kReserved = 34;
constexpr size_t kReservedBytes = 6;
constexpr size_t kDirectorySectorCount = 40;
constexpr size_t kFirstDirectorySector = 48;
constexpr size_t kMiniStreamCutoff = 56;
constexpr size_t kFirstDifatSector = 68;
constexpr size_t kDifatSectorCount = 72;

constexpr uint16_t kByteOrderMark = 0xFFFE;
constexpr uint16_t kShortSectorShift = 9;  // 512-byte sectors (version 3)
constexpr uint16_t kLongSectorShift = 12;  // 4096-byte sectors (version 4)
constexpr uint16_t kMiniSectorShiftValue = 6;
constexpr uint32_t kMiniStreamCutoffValue = 4096;

// The first DIFAT sector of a file without DIFAT sectors: end of chain.
constexpr uint32_t kEndOfChain = 0xFFFFFFFE;

// Detection reads the first 4096 bytes, then the directory sectors the header counts, at most
// kMaxDirectoryBytes of them.
constexpr int64_t kDetectRead = 4096;
constexpr uint64_t kMaxDirectoryBytes = 0x100000;

// Directory entry (128 bytes): UTF-16 name (up to 32 units), name length in bytes at 64, object
// type at 66 (1 storage, 2 stream, 5 root).
constexpr size_t kDirectoryEntryBytes = 128;
constexpr size_t kEntryNameUnits = 32;
constexpr size_t kEntryNameLength = 64;
constexpr size_t kEntryObjectType = 66;

using NameList = std::initializer_list<std::string_view>;

// The header checks shared by the three types.
bool HeaderMatches(std::span<const uint8_t> header) {
  if (header.size() < kHeaderBytes || std::memcmp(header.data(), kSignature, 8) != 0)
    return false;
  for (size_t i = 0; i < kClassIdBytes; ++i) {
    if (header[kClassId + i] != 0)
      return false;
  }
  for (size_t i = 0; i < kReservedBytes; ++i) {
    if (header[kReserved + i] != 0)
      return false;
  }
  const uint16_t major = platform::ReadLe16(header, kMajorVersion);
  const uint16_t shift = platform::ReadLe16(header, kSectorShift);
  if ((major != 3 && major != 4) || platform::ReadLe16(header, kByteOrder) != kByteOrderMark ||
      (shift != kShortSectorShift && shift != kLongSectorShift) ||
      platform::ReadLe16(header, kMiniSectorShift) != kMiniSectorShiftValue ||
      platform::ReadLe32(header, kMiniStreamCutoff) != kMiniStreamCutoffValue)
    return false;
  return platform::ReadLe32(header, kDifatSectorCount) != 0 ||
         platform::ReadLe32(header, kFirstDifatSector) == kEndOfChain;
}

// The entry's name (UTF-16, up to 32 units or the first 0) equals one of the names.
bool EntryNamed(std::span<const uint8_t> entry, NameList names) {
  size_t units = 0;
  while (units < kEntryNameUnits && platform::ReadLe16(entry, units * 2) != 0)
    ++units;
  for (std::string_view name : names) {
    if (name.size() != units)
      continue;
    bool same = true;
    for (size_t i = 0; i < units && same; ++i)
      same = platform::ReadLe16(entry, i * 2) == static_cast<uint8_t>(name[i]);
    if (same)
      return true;
  }
  return false;
}

// A compound file whose first directory sectors (as many as the header counts, at least one)
// hold a storage or stream with one of the names.
bool DetectNamed(SmartStream& stream, const uint8_t* bytes, int32_t count, NameList names) {
  if (count < static_cast<int32_t>(kHeaderBytes) ||
      !HeaderMatches(std::span<const uint8_t>(bytes, kHeaderBytes)))
    return false;
  const int64_t start = stream.Position();
  std::vector<uint8_t> header(kDetectRead);
  if (stream.Read(header.data(), kDetectRead) != kDetectRead)
    return false;
  const uint64_t sector =
      platform::ReadLe16(header, kSectorShift) == kShortSectorShift ? 512 : 4096;
  const uint64_t first = platform::ReadLe32(header, kFirstDirectorySector);
  const uint64_t wanted =
      sector * (uint64_t{platform::ReadLe32(header, kDirectorySectorCount)} + 1);
  const uint64_t directory_start = sector * (first + 1);
  // The whole directory run must be on the device, though only its first part is looked at.
  if (static_cast<uint64_t>(stream.Size() - start) < directory_start ||
      static_cast<uint64_t>(stream.Size() - start) - directory_start < wanted)
    return false;
  std::vector<uint8_t> directory(std::min(wanted, kMaxDirectoryBytes));
  stream.Seek(start + static_cast<int64_t>(directory_start));
  const int64_t read = static_cast<int64_t>(directory.size());
  if (stream.Read(directory.data(), read) != read)
    return false;
  const std::span<const uint8_t> all(directory);
  for (size_t at = 0; at + kDirectoryEntryBytes <= directory.size(); at += kDirectoryEntryBytes) {
    const std::span<const uint8_t> entry = all.subspan(at, kDirectoryEntryBytes);
    const uint8_t type = entry[kEntryObjectType];
    if ((type == 1 || type == 2 || type == 5) && platform::ReadLe16(entry, kEntryNameLength) != 0 &&
        EntryNamed(entry, names))
      return true;
  }
  return false;
}

bool DetectDoc(SmartStream& stream, const uint8_t* bytes, int32_t count) {
  return DetectNamed(stream, bytes, count, {"WordDocument", "0Table", "1Table"});
}

bool DetectXls(SmartStream& stream, const uint8_t* bytes, int32_t count) {
  return DetectNamed(stream, bytes, count, {"Workbook"});
}

bool DetectPpt(SmartStream& stream, const uint8_t* bytes, int32_t count) {
  return DetectNamed(stream, bytes, count, {"PowerPoint Document", "Current User"});
}

}  // namespace

void RegisterCompoundFileDetectors() {
  static constexpr SmartTypeRow kTypes[] = {
      {DetectDoc, text::kSmartTypeDoc, 6, "DOC"},
      {DetectXls, text::kSmartTypeXls, 7, "XLS"},
      {DetectPpt, text::kSmartTypePpt, 8, "PPT"},
  };
  TSmartFilterInfo common;
  common.Measure = MeasureCompoundFile;
  common.MaxSize = kSmartUnlimitedSize;
  common.SkipFound = true;
  common.Group = kSmartGroupMsOffice;
  common.LeadBytes = {0xD0};
  RegisterSmartTypes(kTypes, common);
}

}  // namespace kestory

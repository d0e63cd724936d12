#include "ntfs/attribute_list.h"

#include <algorithm>

#include "ntfs/ntfs_attribute.h"
#include "ntfs/ntfs_volume.h"
#include "platform/little_endian.h"

namespace kestory {
namespace {

constexpr size_t kListEntryType = 0x00;
constexpr size_t kListEntryStep = 0x02;
constexpr size_t kListEntryLengthLow = 0x04;
constexpr size_t kListEntryFileReference = 0x10;
constexpr size_t kListEntryMinimumBytes = 0x18;

}  // namespace

bool ReadAttributeList(NtfsVolume& volume, const NtfsAttribute& list_attribute,
                       std::vector<uint8_t>& list) {
  if (!volume.ReadAttributeValue(list_attribute, list))
    return false;
  const int64_t entry_bytes =
      list_attribute.NonResident() ? list_attribute.DataSize() : list_attribute.ValueLength();
  list.resize(static_cast<size_t>(std::clamp<int64_t>(entry_bytes, 0, list.size())));
  return true;
}

std::vector<int32_t> AttributeListRecords(std::span<const uint8_t> list, uint16_t type) {
  std::vector<int32_t> records;
  size_t position = 0;
  while (position + kListEntryMinimumBytes <= list.size()) {
    const std::span<const uint8_t> entry = list.subspan(position);
    const uint16_t entry_type = platform::ReadLe16(entry, kListEntryType);
    const size_t step = std::max<size_t>(platform::ReadLe16(entry, kListEntryStep),
                                         platform::ReadLe8(entry, kListEntryLengthLow));
    if (entry_type == kAttrEnd || step == 0)
      break;
    if (entry_type == type)
      records.push_back(static_cast<int32_t>(platform::ReadLe32(entry, kListEntryFileReference)));
    position += step;
  }
  return records;
}

}  // namespace kestory

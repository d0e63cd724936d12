/*
 * Reads an NTFS attribute list's value and splits it into entries, each naming the attribute type,
 * its first VCN and the MFT record that holds it. ReadAttributeList first checks the size the
 * attribute claims, then reads the value and trims it to the bytes that carry entries.
 * AttributeListEntries steps through those bytes and stops at an end marker, a zero step, or an
 * entry that would run past the end. AttributeListRecords filters that walk by type.
 */
#include "ntfs/attribute_list.h"

#include <algorithm>
#include <limits>

#include "ntfs/mft_record.h"
#include "ntfs/ntfs_attribute.h"
#include "ntfs/ntfs_volume.h"
#include "platform/little_endian.h"

namespace kestory {
namespace {

constexpr size_t kListEntryType = 0x00;
constexpr size_t kListEntryStep = 0x02;
constexpr size_t kListEntryLengthLow = 0x04;
constexpr size_t kListEntryNameLength = 0x06;
constexpr size_t kListEntryFirstVcn = 0x08;
constexpr size_t kListEntryFileReference = 0x10;
constexpr size_t kListEntryMinimumBytes = 0x18;

}  // namespace

bool ReadAttributeList(NtfsVolume& volume, const NtfsAttribute& list_attribute,
                       std::vector<uint8_t>& list) {
  // NTFS keeps an attribute list below 256 KiB; a record claiming more is damaged (and its claim
  // is no size to allocate).
  const int64_t claimed = list_attribute.NonResident()
                              ? std::max(list_attribute.AllocatedSize(), list_attribute.DataSize())
                              : int64_t{list_attribute.ValueLength()};
  // The claim is checked before any read, so an oversized claim never sizes a buffer. Only this
  // path clears list; when the read fails, list is left as ReadAttributeValue leaves it.
  if (claimed < 0 || claimed > kLargestAttributeList) {
    list.clear();
    return false;
  }
  if (!volume.ReadAttributeValue(list_attribute, list))
    return false;
  const int64_t entry_bytes =
      list_attribute.NonResident() ? list_attribute.DataSize() : list_attribute.ValueLength();
  // The value is cut to the size holding entries but never grown past what was read: 4096 bytes
  // read with a data size of 312 keep 312, and a data size of 8000 keeps 4096.
  list.resize(static_cast<size_t>(std::clamp<int64_t>(entry_bytes, 0, list.size())));
  return true;
}

std::vector<AttributeListEntry> AttributeListEntries(std::span<const uint8_t> list) {
  std::vector<AttributeListEntry> entries;
  size_t position = 0;
  // Each entry needs its 0x18 fixed bytes; a shorter tail ends the walk.
  while (position + kListEntryMinimumBytes <= list.size()) {
    const std::span<const uint8_t> entry = list.subspan(position);
    const uint16_t entry_type = platform::ReadLe16(entry, kListEntryType);
    // A word of 0 at 0x02 with a byte of 0x20 at 0x04 steps 0x20.
    const size_t step = std::max<size_t>(platform::ReadLe16(entry, kListEntryStep),
                                         platform::ReadLe8(entry, kListEntryLengthLow));
    // A step of 0 would revisit the same entry forever.
    if (entry_type == kAttrEnd || step == 0)
      break;
    const FileReference reference =
        SplitFileReference(platform::ReadLe64(entry, kListEntryFileReference));
    // Record numbers above INT32_MAX become -1, so they never match a real record number.
    const int32_t record_number =
        reference.Record > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())
            ? -1
            : static_cast<int32_t>(reference.Record);
    entries.push_back({entry_type, platform::ReadLe8(entry, kListEntryNameLength),
                       static_cast<int64_t>(platform::ReadLe64(entry, kListEntryFirstVcn)),
                       record_number, reference.Sequence});
    // A step beyond the list's end is caught by the loop test.
    position += step;
  }
  return entries;
}

std::vector<int32_t> AttributeListRecords(std::span<const uint8_t> list, uint16_t type) {
  std::vector<int32_t> records;
  for (const AttributeListEntry& entry : AttributeListEntries(list)) {
    if (entry.Type == type)
      records.push_back(entry.RecordNumber);
  }
  return records;
}

}  // namespace kestory

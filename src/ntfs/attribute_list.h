// $ATTRIBUTE_LIST (type 0x20): one entry per attribute of a file, naming the MFT record that holds
// it. Entry layout: 0x00 type (32-bit), 0x04 entry length (16-bit), 0x06 name length, 0x07 name
// offset, 0x08 first VCN (64-bit), 0x10 file reference (record number in the low 32 bits here),
// 0x18 attribute id.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace kestory {

class NtfsVolume;
struct NtfsAttribute;

// The largest attribute list NTFS writes.
constexpr int64_t kLargestAttributeList = 256 * 1024;

// Reads the list's value and cuts it to the bytes that hold entries (the value length of a
// resident list, the data size of a non-resident one). False when the value cannot be read or
// the list claims more than kLargestAttributeList bytes.
bool ReadAttributeList(NtfsVolume& volume, const NtfsAttribute& list_attribute,
                       std::vector<uint8_t>& list);

// The record numbers of the entries of one attribute type, in list order. An entry is stepped
// by the larger of the word at 0x02 and the byte at 0x04; the walk ends at type 0xFFFF, at a step
// of 0, or at an entry that does not fit in the list.
std::vector<int32_t> AttributeListRecords(std::span<const uint8_t> list, uint16_t type);

struct AttributeListEntry {
  uint16_t Type = 0;
  uint8_t NameLength = 0;
  int64_t FirstVcn = 0;
  int32_t RecordNumber = 0;  // the file reference's record number; -1 beyond 31 bits
  uint16_t Sequence = 0;     // the file reference's sequence number
};

// Every entry of the list, stepped as AttributeListRecords steps.
std::vector<AttributeListEntry> AttributeListEntries(std::span<const uint8_t> list);

}  // namespace kestory

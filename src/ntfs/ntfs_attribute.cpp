/*
 * Reads attribute fields through NtfsAttribute, a view cut from a record buffer, and walks a
 * record's attributes to find one of a given type. FindAttribute steps from the record's
 * first-attribute offset by each attribute's own length and hands out views that lie inside the
 * record. The accessors then read header fields from that view. The value, run list and name are
 * bounds-checked against the view and come back empty instead of reading outside it.
 */
#include "ntfs/ntfs_attribute.h"

#include "ntfs/mft_record.h"
#include "platform/little_endian.h"

namespace kestory {

namespace {

using platform::ReadLe16;
using platform::ReadLe32;
using platform::ReadLe64;
using platform::ReadLe8;

constexpr uint16_t kTypeStep = 0x10;
constexpr uint16_t kLargestKnownType = 0x100;
constexpr size_t kNameUnitBytes = 2;
// The attribute walk needs the type and the length to step.
constexpr size_t kAttrStepBytes = 8;

}  // namespace

bool IsKnownAttributeType(uint16_t type) {
  // Example: 0x80 passes, 0x88 fails the step test, and 0x110 is above the largest type.
  return type >= kTypeStep && type <= kLargestKnownType && type % kTypeStep == 0;
}

uint16_t NtfsAttribute::Type() const {
  return ReadLe16(Bytes, kAttrType);
}
uint32_t NtfsAttribute::Length() const {
  return ReadLe32(Bytes, kAttrLength);
}
bool NtfsAttribute::NonResident() const {
  return ReadLe8(Bytes, kAttrNonResident) != 0;
}
uint8_t NtfsAttribute::NameLength() const {
  return ReadLe8(Bytes, kAttrNameLength);
}
uint16_t NtfsAttribute::NameOffset() const {
  return ReadLe16(Bytes, kAttrNameOffset);
}
uint16_t NtfsAttribute::Flags() const {
  return ReadLe16(Bytes, kAttrFlags);
}
uint32_t NtfsAttribute::ValueLength() const {
  return ReadLe32(Bytes, kAttrValueLength);
}
uint16_t NtfsAttribute::ValueOffset() const {
  return ReadLe16(Bytes, kAttrValueOffset);
}

std::span<const uint8_t> NtfsAttribute::ResidentValue() const {
  const size_t offset = ValueOffset();
  const size_t length = ValueLength();
  // The offset is checked first so that size - offset cannot wrap, and comparing against that
  // difference keeps offset + length from overflowing.
  if (offset > Bytes.size() || length > Bytes.size() - offset)
    return {};
  return Bytes.subspan(offset, length);
}

int64_t NtfsAttribute::FirstVcn() const {
  return static_cast<int64_t>(ReadLe64(Bytes, kAttrFirstVcn));
}
int64_t NtfsAttribute::LastVcn() const {
  return static_cast<int64_t>(ReadLe64(Bytes, kAttrLastVcn));
}
uint16_t NtfsAttribute::RunListOffset() const {
  return ReadLe16(Bytes, kAttrRunListOffset);
}
int64_t NtfsAttribute::AllocatedSize() const {
  return static_cast<int64_t>(ReadLe64(Bytes, kAttrAllocatedSize));
}
int64_t NtfsAttribute::DataSize() const {
  return static_cast<int64_t>(ReadLe64(Bytes, kAttrDataSize));
}

int64_t NtfsAttribute::InitializedSize() const {
  // The field at 0x38 is used only when the run list starts at 0x40 or later and the view reaches
  // 0x40. A run list at 0x38 would overlap it, so the data size is used instead.
  if (RunListOffset() < kAttrInitializedSize + sizeof(uint64_t) ||
      Bytes.size() < kAttrInitializedSize + sizeof(uint64_t))
    return DataSize();
  return static_cast<int64_t>(ReadLe64(Bytes, kAttrInitializedSize));
}

std::span<const uint8_t> NtfsAttribute::RunList() const {
  const size_t offset = RunListOffset();
  if (offset > Bytes.size())
    return {};
  return Bytes.subspan(offset);
}

std::u16string NtfsAttribute::Name() const {
  const size_t offset = NameOffset();
  // NameLength counts UTF-16 units of two bytes each, so a length of 4 needs 8 bytes from the name
  // offset.
  const size_t bytes = size_t{NameLength()} * kNameUnitBytes;
  if (bytes == 0 || offset > Bytes.size() || bytes > Bytes.size() - offset)
    return {};
  std::u16string name;
  name.reserve(NameLength());
  for (size_t i = 0; i < bytes; i += kNameUnitBytes)
    name.push_back(static_cast<char16_t>(ReadLe16(Bytes, offset + i)));
  return name;
}

std::optional<NtfsAttribute> FindAttribute(std::span<const uint8_t> record, uint16_t type,
                                           int32_t skip) {
  size_t position = MftFirstAttributeOffset(record);
  // position <= size is tested first so that size - position cannot wrap, and fewer than 8 bytes
  // left ends the walk.
  while (position <= record.size() && record.size() - position >= kAttrStepBytes) {
    const uint16_t found_type = ReadLe16(record, position + kAttrType);
    if (found_type == kAttrEnd || !IsKnownAttributeType(found_type))
      return std::nullopt;
    const size_t length = ReadLe32(record, position + kAttrLength);
    // A length of 0 would revisit the same attribute forever, and one running past the record
    // would give a view outside it.
    if (length < kAttrStepBytes || length > record.size() - position)
      return std::nullopt;
    NtfsAttribute attribute{record.subspan(position, length)};
    // A named attribute is passed over even when its type matches, but it still lowers skip.
    if (found_type == type && skip == 0 && attribute.NameLength() == 0)
      return attribute;
    // skip counts attributes, not matches: with skip 1 the first attribute of any type is passed,
    // and the first unnamed match after it is returned.
    if (skip > 0)
      --skip;
    position += length;
  }
  return std::nullopt;
}

}  // namespace kestory

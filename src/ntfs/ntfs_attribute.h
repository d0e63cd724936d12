// Attributes inside an MFT record: the common header, the resident and non-resident forms, and the
// walk that finds an unnamed attribute of a type.
//
// Common header (little-endian, from the attribute's start):
//   0x00  type (32-bit; the engine uses the low 16 bits)   0x04  record length (32-bit)
//   0x08  non-resident flag (8-bit)                         0x09  name length in characters
//   0x0A  name offset (16-bit)                              0x0C  flags (16-bit)
// Resident:      0x10 value length (32-bit), 0x14 value offset (16-bit)
// Non-resident:  0x10 first VCN (64-bit), 0x18 last VCN (64-bit), 0x20 run-list offset (16-bit),
//                0x28 allocated size (64-bit), 0x30 data size (64-bit)
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace kestory {

constexpr size_t kAttrType = 0x00;
constexpr size_t kAttrLength = 0x04;
constexpr size_t kAttrNonResident = 0x08;
constexpr size_t kAttrNameLength = 0x09;
constexpr size_t kAttrNameOffset = 0x0A;
constexpr size_t kAttrFlags = 0x0C;
constexpr size_t kAttrValueLength = 0x10;
constexpr size_t kAttrValueOffset = 0x14;
constexpr size_t kAttrFirstVcn = 0x10;
constexpr size_t kAttrLastVcn = 0x18;
constexpr size_t kAttrRunListOffset = 0x20;
constexpr size_t kAttrAllocatedSize = 0x28;
constexpr size_t kAttrDataSize = 0x30;
constexpr size_t kAttrInitializedSize = 0x38;

// The shortest attribute header that the fields above fit in (resident form).
constexpr size_t kAttrResidentHeaderBytes = 0x18;
constexpr size_t kAttrNonResidentHeaderBytes = 0x38;

constexpr uint16_t kAttrStandardInformation = 0x10;
constexpr uint16_t kAttrAttributeList = 0x20;
constexpr uint16_t kAttrFileName = 0x30;
constexpr uint16_t kAttrData = 0x80;
constexpr uint16_t kAttrBitmap = 0xB0;
constexpr uint16_t kAttrLoggedUtilityStream = 0x100;
constexpr uint16_t kAttrEnd = 0xFFFF;

// One of the sixteen types 0x10, 0x20, ..., 0x100.
bool IsKnownAttributeType(uint16_t type);

// A view of one attribute inside a record buffer, cut to its record length (and never past the
// record). It stays valid while the record buffer does. Fields outside the view read as 0.
struct NtfsAttribute {
  std::span<const uint8_t> Bytes;

  uint16_t Type() const;
  uint32_t Length() const;
  bool NonResident() const;
  uint8_t NameLength() const;
  uint16_t NameOffset() const;
  uint16_t Flags() const;

  // Resident form.
  uint32_t ValueLength() const;
  uint16_t ValueOffset() const;
  // The value bytes; empty when they do not lie inside the attribute.
  std::span<const uint8_t> ResidentValue() const;

  // Non-resident form.
  int64_t FirstVcn() const;
  int64_t LastVcn() const;
  uint16_t RunListOffset() const;
  int64_t AllocatedSize() const;
  int64_t DataSize() const;
  // Bytes of the data that were ever written (0x38); what lies beyond reads as zeros. The data
  // size when the header is too short to hold the field (its run list starts before 0x40).
  int64_t InitializedSize() const;
  // The bytes from the run-list offset to the end of the attribute (empty when outside).
  std::span<const uint8_t> RunList() const;

  // The name as UTF-16 code units; empty when unnamed or when the name does not lie inside the
  // attribute.
  std::u16string Name() const;
};

// Walks the attributes of a record from its first-attribute offset. The walk ends at type 0xFFFF,
// at a type that is not one of the sixteen known ones, or at an attribute whose length is too
// short or runs past the record. An attribute is returned when its type matches, skip is 0 and it
// is unnamed; every attribute passed while skip is above 0 lowers skip by one, whatever its type.
std::optional<NtfsAttribute> FindAttribute(std::span<const uint8_t> record, uint16_t type,
                                           int32_t skip);

}  // namespace kestory

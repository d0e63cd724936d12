// One MFT file record: its header and the update-sequence fix-ups.
//
// Header (little-endian):
//   0x00  signature "FILE"
//   0x04  offset of the update-sequence array (16-bit)
//   0x06  entries in the update-sequence array, the check value included (16-bit)
//   0x10  sequence number (16-bit): raised each time the record is freed or reused
//   0x14  offset of the first attribute (16-bit)
//   0x16  flags (16-bit): bit 0 in use, bit 1 directory
//   0x20  base record reference (64-bit; 0 in a base record, else the base record's number in
//         the low 48 bits and its sequence number in the top 16)
//
// A file reference (parent of a $FILE_NAME, entry of an $ATTRIBUTE_LIST) is a record number in
// the low 48 bits and the sequence number the record had when the reference was made in the top
// 16 bits.
//
// On disk the last two bytes of every 512-byte stride of a record hold the check value; the
// original bytes are kept in the update-sequence array after it. Applying the fix-ups puts them
// back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kestory {

constexpr size_t kMftSignature = 0x00;
constexpr size_t kMftUpdateSequenceOffset = 0x04;
constexpr size_t kMftUpdateSequenceCount = 0x06;
constexpr size_t kMftSequence = 0x10;
constexpr size_t kMftFirstAttribute = 0x14;
constexpr size_t kMftBaseReference = 0x20;
constexpr size_t kMftFlags = 0x16;

constexpr uint16_t kMftRecordInUse = 0x0001;
constexpr uint16_t kMftRecordIsDirectory = 0x0002;

// The fix-up stride is 512 bytes whatever the sector size.
constexpr size_t kFixupStride = 512;

// True when the record starts with "FILE".
bool HasFileSignature(std::span<const uint8_t> record);

// Copies the saved words of the update-sequence array back over the last two bytes of each
// 512-byte stride. The check value in each stride is not compared with the array's first word.
// False, with the record unchanged, when the array or a stride it names lies outside the record.
bool ApplyFixups(std::span<uint8_t> record);

uint16_t MftRecordFlags(std::span<const uint8_t> record);
uint16_t MftRecordSequence(std::span<const uint8_t> record);

struct FileReference {
  uint64_t Record = 0;  // 48 bits
  uint16_t Sequence = 0;
};
FileReference SplitFileReference(uint64_t reference);

// True when a record is still the one a reference with this sequence number was made to. NTFS
// raises a record's sequence number when it frees the record, so a record that is no longer in
// use may carry the referenced number plus one and still be the same file or folder. A sequence
// number of 0 (old volumes, crafted references) is not compared.
bool SequenceMatches(std::span<const uint8_t> record, uint16_t referenced_sequence);

// True when an extension record names base_record (with its sequence number) as its base.
bool NamesBaseRecord(std::span<const uint8_t> extension, int64_t base_record,
                     std::span<const uint8_t> base);
uint16_t MftFirstAttributeOffset(std::span<const uint8_t> record);

}  // namespace kestory

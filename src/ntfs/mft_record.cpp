/*
 * Reads the header fields of an MFT file record, restores its update-sequence bytes, and decides
 * whether a record still matches a file reference. SplitFileReference cuts a reference into a
 * record number and a sequence number. SequenceMatches and NamesBaseRecord compare that sequence
 * number with the record's own, and both accept a sequence of 0 or a record one step ahead. Until
 * ApplyFixups has run on a freshly read record, the last two bytes of each 512-byte stride hold
 * the check value instead of the data.
 */
#include "ntfs/mft_record.h"

#include "platform/little_endian.h"

namespace kestory {

namespace {

constexpr uint8_t kFileSignature[] = {'F', 'I', 'L', 'E'};
constexpr size_t kFixupWordBytes = 2;
constexpr int kReferenceSequenceShift = 48;
// The low 48 bits set (0x0000FFFFFFFFFFFF), which is the record-number part of a reference.
constexpr uint64_t kReferenceRecordMask = (uint64_t{1} << kReferenceSequenceShift) - 1;

// The number a sequence number becomes when its record is freed (0 is skipped).
uint16_t NextSequence(uint16_t sequence) {
  const auto next = static_cast<uint16_t>(sequence + 1);
  // The cast wraps 0xFFFF to 0, which is replaced by 1, so the number after 0xFFFF is 1.
  return next == 0 ? 1 : next;
}

}  // namespace

bool HasFileSignature(std::span<const uint8_t> record) {
  // A span shorter than four bytes cannot hold the signature, and the loop below would read past
  // it.
  if (record.size() < sizeof(kFileSignature))
    return false;
  for (size_t i = 0; i < sizeof(kFileSignature); ++i) {
    if (record[kMftSignature + i] != kFileSignature[i])
      return false;
  }
  return true;
}

bool ApplyFixups(std::span<uint8_t> record) {
  const size_t array_offset = platform::ReadLe16(record, kMftUpdateSequenceOffset);
  const size_t count = platform::ReadLe16(record, kMftUpdateSequenceCount);
  // With a count of 0 or 1 no stride has a saved word, because entry 0 is the check value, so the
  // record is left as it is and counts as fixed.
  if (count < 2)
    return true;
  const size_t array_end = array_offset + count * kFixupWordBytes;
  // Example: a 1,024-byte record has count 3 (the check value plus two strides), so the last
  // stride ends at 2 * 512 = 1,024, which must fit in the record.
  const size_t last_stride_end = (count - 1) * kFixupStride;
  // Both bounds are checked before any byte is written, so a failing record is returned unchanged.
  if (array_end > record.size() || last_stride_end > record.size())
    return false;
  for (size_t i = 1; i < count; ++i) {
    const size_t saved = array_offset + i * kFixupWordBytes;
    // Stride i ends at i * 512, so its last two bytes start at i * 512 - 2 and take array entry i.
    const size_t target = i * kFixupStride - kFixupWordBytes;
    record[target] = record[saved];
    record[target + 1] = record[saved + 1];
  }
  return true;
}

uint16_t MftRecordFlags(std::span<const uint8_t> record) {
  return platform::ReadLe16(record, kMftFlags);
}

uint16_t MftRecordSequence(std::span<const uint8_t> record) {
  return platform::ReadLe16(record, kMftSequence);
}

FileReference SplitFileReference(uint64_t reference) {
  return {reference & kReferenceRecordMask,
          static_cast<uint16_t>(reference >> kReferenceSequenceShift)};
}

bool SequenceMatches(std::span<const uint8_t> record, uint16_t referenced_sequence) {
  const uint16_t current = MftRecordSequence(record);
  // A 0 on either side skips the comparison entirely.
  if (referenced_sequence == 0 || current == 0 || current == referenced_sequence)
    return true;
  // Only a freed record may be one step ahead: for referenced sequence 5, a record not in use with
  // sequence 6 matches, but one in use with 6 does not.
  return (MftRecordFlags(record) & kMftRecordInUse) == 0 &&
         current == NextSequence(referenced_sequence);
}

bool NamesBaseRecord(std::span<const uint8_t> extension, int64_t base_record,
                     std::span<const uint8_t> base) {
  const FileReference named = SplitFileReference(platform::ReadLe64(extension, kMftBaseReference));
  // A negative base record number is never named, and the cast makes the comparison with the
  // 48-bit number unsigned.
  if (base_record < 0 || named.Record != static_cast<uint64_t>(base_record))
    return false;
  const uint16_t base_sequence = MftRecordSequence(base);
  // Unlike SequenceMatches, the one-step allowance here does not look at the base record's in-use
  // flag.
  return named.Sequence == 0 || base_sequence == 0 || named.Sequence == base_sequence ||
         NextSequence(named.Sequence) == base_sequence;
}

uint16_t MftFirstAttributeOffset(std::span<const uint8_t> record) {
  return platform::ReadLe16(record, kMftFirstAttribute);
}

}  // namespace kestory

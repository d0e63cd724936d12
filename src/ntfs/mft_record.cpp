#include "ntfs/mft_record.h"

#include "platform/little_endian.h"

namespace kestory {

namespace {

constexpr uint8_t kFileSignature[] = {'F', 'I', 'L', 'E'};
constexpr size_t kFixupWordBytes = 2;

}  // namespace

bool HasFileSignature(std::span<const uint8_t> record) {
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
  if (count < 2)
    return true;
  const size_t array_end = array_offset + count * kFixupWordBytes;
  const size_t last_stride_end = (count - 1) * kFixupStride;
  if (array_end > record.size() || last_stride_end > record.size())
    return false;
  for (size_t i = 1; i < count; ++i) {
    const size_t saved = array_offset + i * kFixupWordBytes;
    const size_t target = i * kFixupStride - kFixupWordBytes;
    record[target] = record[saved];
    record[target + 1] = record[saved + 1];
  }
  return true;
}

uint16_t MftRecordFlags(std::span<const uint8_t> record) {
  return platform::ReadLe16(record, kMftFlags);
}

uint16_t MftFirstAttributeOffset(std::span<const uint8_t> record) {
  return platform::ReadLe16(record, kMftFirstAttribute);
}

}  // namespace kestory

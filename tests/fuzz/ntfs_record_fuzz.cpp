// Feeds arbitrary bytes as one MFT record: the fix-ups, then the attribute walk for every known
// type with a range of skip counts, each found attribute's name, resident value and run list.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "ntfs/data_runs.h"
#include "ntfs/mft_record.h"
#include "ntfs/ntfs_attribute.h"

namespace {

constexpr int32_t kLargestSkip = 8;
constexpr uint16_t kTypeStep = 0x10;
constexpr uint16_t kLargestType = 0x100;
constexpr size_t kLargestRunsWalked = 4096;

void Inspect(const kestory::NtfsAttribute& attribute, std::span<const uint8_t> record) {
  if (attribute.Bytes.data() < record.data() ||
      attribute.Bytes.data() + attribute.Bytes.size() > record.data() + record.size()) {
    __builtin_trap();
  }
  (void)attribute.Name();
  std::span<const uint8_t> value = attribute.ResidentValue();
  if (!value.empty() &&
      value.data() + value.size() > attribute.Bytes.data() + attribute.Bytes.size())
    __builtin_trap();
  kestory::RunListReader reader(attribute.RunList(), attribute.FirstVcn());
  kestory::DataRun run;
  for (size_t i = 0; i < kLargestRunsWalked && reader.Next(run); ++i) {
    if (run.Length <= 0)
      __builtin_trap();
  }
  (void)kestory::MapVcn(attribute, attribute.FirstVcn());
  (void)kestory::MapVcn(attribute, attribute.LastVcn());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Exactly the input's size, so a read past the record is caught.
  std::vector<uint8_t> record(data, data + size);
  (void)kestory::HasFileSignature(record);
  const std::vector<uint8_t> before = record;
  if (!kestory::ApplyFixups(record) && record != before)
    __builtin_trap();
  (void)kestory::MftRecordFlags(record);
  for (uint16_t type = kTypeStep; type <= kLargestType; type += kTypeStep) {
    for (int32_t skip = 0; skip < kLargestSkip; ++skip) {
      std::optional<kestory::NtfsAttribute> found = kestory::FindAttribute(record, type, skip);
      if (!found)
        break;
      if (found->Type() != type || found->NameLength() != 0)
        __builtin_trap();
      Inspect(*found, record);
    }
  }
  return 0;
}

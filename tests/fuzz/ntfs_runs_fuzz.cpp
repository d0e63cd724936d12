// Feeds arbitrary bytes as the run list of a non-resident attribute: decodes it and maps VCNs.
//
// Input layout: the first 16 bytes are the attribute's first and last VCN (64-bit each), the next
// 16 two VCNs to map; the rest is the run list.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "ntfs/data_runs.h"
#include "ntfs/ntfs_attribute.h"
#include "platform/little_endian.h"

namespace {

constexpr size_t kParameterBytes = 32;
constexpr size_t kRunListOffset = 0x40;

void Put64(std::vector<uint8_t>& bytes, size_t offset, uint64_t value) {
  for (size_t i = 0; i < 8; ++i)
    bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kParameterBytes)
    return 0;
  std::span<const uint8_t> input(data, size);
  const uint64_t first_vcn = kestory::platform::ReadLe64(input, 0);
  const uint64_t last_vcn = kestory::platform::ReadLe64(input, 8);
  std::span<const uint8_t> runs = input.subspan(kParameterBytes);

  // A non-resident $DATA header followed by the run list, sized exactly.
  std::vector<uint8_t> attribute(kRunListOffset + runs.size(), 0);
  attribute[kestory::kAttrType] = 0x80;
  attribute[kestory::kAttrNonResident] = 1;
  Put64(attribute, kestory::kAttrFirstVcn, first_vcn);
  Put64(attribute, kestory::kAttrLastVcn, last_vcn);
  attribute[kestory::kAttrRunListOffset] = kRunListOffset;
  std::copy(runs.begin(), runs.end(), attribute.begin() + kRunListOffset);
  const kestory::NtfsAttribute view{attribute};

  const std::vector<kestory::DataRun> decoded =
      kestory::DecodeRunList(runs, static_cast<int64_t>(first_vcn));
  if (decoded.size() > runs.size())
    __builtin_trap();  // every run takes at least one byte of the list
  int64_t next = static_cast<int64_t>(first_vcn);
  for (const kestory::DataRun& run : decoded) {
    if (run.Length <= 0 || run.FirstVcn != next || (run.Sparse && run.Cluster != 0))
      __builtin_trap();
    next = run.FirstVcn + run.Length;
  }
  for (size_t i = 0; i < 2; ++i) {
    const auto vcn = static_cast<int64_t>(kestory::platform::ReadLe64(input, 16 + 8 * i));
    const kestory::VcnMapping mapping = kestory::MapVcn(view, vcn);
    if (mapping.Found && (mapping.ClustersLeft <= 0 || mapping.Cluster < 0))
      __builtin_trap();
  }
  for (const kestory::DataRun& run : decoded) {
    const kestory::VcnMapping mapping = kestory::MapVcn(view, run.FirstVcn);
    if (mapping.Found && mapping.ClustersLeft != run.Length)
      __builtin_trap();
  }
  return 0;
}

// Finds NTFS file records in swept bytes: base records of files become SweptNtfsRecord entries,
// directory records go into the drive's folder table, extension records are kept aside, and what
// is not a usable record goes to the FAT slot detector.
#pragma once

#include <cstdint>
#include <span>

namespace kestory {

struct SweepContext;

void DetectNtfsRecords(std::span<const uint8_t> chunk, SweepContext& context);

}  // namespace kestory

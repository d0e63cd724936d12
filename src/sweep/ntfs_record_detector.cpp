// Placeholder: replaced by the work on this file.
#include "sweep/ntfs_record_detector.h"
#include "sweep/sweep_context.h"
namespace kestory {
void DetectNtfsRecords(std::span<const uint8_t>, SweepContext&) {}
}  // namespace kestory

// Placeholder: replaced by the work on this file.
#include "sweep/fat_slot_detector.h"
#include "sweep/sweep_context.h"
namespace kestory {
void DetectFatEntries(std::span<const uint8_t>, SweepContext&) {}
}  // namespace kestory

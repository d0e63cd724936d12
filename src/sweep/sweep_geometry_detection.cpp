// Placeholder: replaced by the work on this file.
#include "sweep/sweep_geometry_detection.h"

namespace kestory {
bool Fat32BootSectorValid(std::span<const uint8_t>) {
  return false;
}
bool NtfsLikeBootSector(std::span<const uint8_t>) {
  return false;
}
void DetectSweepGeometry(int32_t) {}
}  // namespace kestory

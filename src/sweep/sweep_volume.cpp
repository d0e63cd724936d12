// Placeholder: replaced by the work on this file.
#include "sweep/sweep_volume.h"

namespace kestory {
int32_t SweepVolume(int32_t, TScanThread*) {
  return 0;
}
void RegisterSweepEngine() {}
}  // namespace kestory

// Placeholder: replaced by the work on this file.
#include "sweep/swept_fat_table.h"

namespace kestory {
uint32_t SweepFatNext(uint32_t cluster, bool) {
  return cluster + 1;
}
int32_t SweepFatStatus(uint32_t, bool, int64_t) {
  return 100;
}
}  // namespace kestory

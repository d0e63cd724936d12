/*
 * Works out the width of allocation-table entries (12, 16 or 32 bits), cuts raw values to that
 * width, and tells a chain walk whether a value is free, ends the chain or links onward. It also
 * holds the global flag that makes table reads use the secondary copy only.
 */
#include "fat/fat_table.h"

#include "disk/drive_info.h"

namespace kestory {

bool SecondaryFatChosen = false;

namespace {

constexpr uint32_t kFat12EndThreshold = 0xFF0;
constexpr uint32_t kFat16EndThreshold = 0xFFF0;
constexpr uint32_t kFat32EndThreshold = 0x0FFFFFF0;
constexpr uint32_t kMask12 = 0xFFF;
constexpr uint32_t kMask16 = 0xFFFF;

}  // namespace

// With kFsFat, 4000 clusters give 12 bits and 5000 give 16. Any other code gives 32.
int32_t FatWidthFor(uint8_t fs_type, int64_t cluster_count) {
  if (fs_type == kFsFat)
    return cluster_count < kFat12ClusterLimit ? 12 : 16;
  return 32;
}

uint32_t FatChainEndThreshold(int32_t width) {
  if (width == 12)
    return kFat12EndThreshold;
  if (width == 16)
    return kFat16EndThreshold;
  return kFat32EndThreshold;
}

bool IsFatChainEnd(uint32_t value, int32_t width) {
  return value >= FatChainEndThreshold(width);
}

uint32_t MaskFatValue(uint32_t value, int32_t width) {
  if (width == 12)
    return value & kMask12;
  if (width == 16)
    return value & kMask16;
  return value;
}

// With width 16, 0xFFF8 ends the chain and 0x0005 for cluster 5 also ends it, since a cluster
// pointing to itself would make a walk loop forever.
FatLink ClassifyFatValue(uint32_t value, int64_t cluster, int32_t width) {
  if (value == 0)
    return FatLink::Free;
  if (IsFatChainEnd(value, width) || int64_t{value} == cluster)
    return FatLink::ChainEnd;
  return FatLink::Next;
}

void ChooseSecondaryFat() {
  SecondaryFatChosen = true;
}

}  // namespace kestory

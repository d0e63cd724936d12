// The FAT32 directory tree that the sweep geometry describes, walked from its root cluster before
// the sweep (RawScan and FAT DeepScan).
#pragma once

namespace kestory {

struct SweepContext;

void WalkFat32Tree(SweepContext& context);

}  // namespace kestory

// Allocation-table lookups for swept FAT files: the next cluster of a chain and the share of a
// deleted file's clusters that are still free.
#pragma once

#include <cstdint>

namespace kestory {

// The cluster after c on Drives[CurrentDrive]'s sweep geometry (c + 1 without FatBootFound).
uint32_t SweepFatNext(uint32_t cluster, bool deleted);
// Percent of a file's clusters c .. c + n - 1 that are free or end a chain (100 when not deleted
// or size 0).
int32_t SweepFatStatus(uint32_t cluster, bool deleted, int64_t size);

}  // namespace kestory

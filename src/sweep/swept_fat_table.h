// Allocation-table lookups for swept FAT files: the next cluster of a chain and the share of a
// deleted file's clusters that are still free.
#pragma once

#include <cstdint>

namespace kestory {

// The cluster after c on Drives[CurrentDrive]'s sweep geometry (c + 1 without FatBootFound).
// Entries of 12 and 16 bits come back in the FAT32 scale: their end and bad-cluster marks as
// 0x0FFFFFF0 and above.
uint32_t SweepFatNext(uint32_t cluster, bool deleted);
// Percent of a file's clusters c .. c + n - 1 whose entry is 0 (free); end and bad-cluster marks
// are in use. 100 when not deleted or size 0.
int32_t SweepFatStatus(uint32_t cluster, bool deleted, int64_t size);

}  // namespace kestory

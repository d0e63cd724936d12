// The cluster size a swept NTFS file is restored with. The sweep's NTFS geometry may be defaults
// (no boot sector survived), so each file's own sizes are asked too: its allocated size over its
// clusters gives a guess, and the geometry's cluster size is kept whenever it can hold the file.
#pragma once

#include <cstdint>

namespace kestory {

// The cluster size in sectors: allocated ÷ clusters ÷ sector_bytes, raised to 4, 8, 16, 32, 64
// or 128 sectors (at most 128); doubled when clusters of that size cannot hold size bytes; then
// geometry_sectors when both it and the guess can hold the file. 0 when clusters or sector_bytes
// is 0 or the result would be 0.
uint32_t GuessClusterSectors(int64_t allocated, int64_t clusters, uint32_t sector_bytes,
                             int64_t size, uint32_t geometry_sectors);

}  // namespace kestory

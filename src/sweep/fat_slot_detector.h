// Finds FAT directory entries (short and long-named) and volume labels in swept bytes.
#pragma once

#include <cstdint>
#include <span>

namespace kestory {

struct SweepContext;

// Every 32-byte slot of the bytes (swept at context.ChunkSector) is checked; entries whose first
// cluster is not claimed yet become SweptFatEntry records. Does nothing in the NTFS mode.
void DetectFatEntries(std::span<const uint8_t> bytes, SweepContext& context);

}  // namespace kestory

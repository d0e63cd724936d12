// FatCopyCache: the first and second allocation tables of the swept volume held in memory (up to
// 16 MiB each) while a sweep rates and restores swept FAT files.
#pragma once

#include <cstdint>
#include <optional>

namespace kestory {

struct DriveInfo;

// Reads both tables of the drive's sweep geometry through SweepDevice; a copy that cannot be read
// completely is dropped.
void LoadFatCopyCache(const DriveInfo& drive);
void DropFatCopyCache();
// The 32-bit entry of a cluster from copy 0 or 1 when the copy covers it.
std::optional<uint32_t> CachedFatEntry(int32_t copy, uint32_t cluster);
// The little-endian value of 2 or 4 bytes at a byte offset of copy 0 or 1 when the copy covers it.
std::optional<uint32_t> CachedFatBytes(int32_t copy, uint64_t offset, uint32_t bytes);

}  // namespace kestory

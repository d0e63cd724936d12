// The detector the sweep runs over each chunk: the one of its mode (NTFS records, or FAT slots),
// unless another one was put in its place (the sweep's own tests count and place finds this way).
#pragma once

#include <cstdint>
#include <functional>
#include <span>

namespace kestory {

struct SweepContext;

using SweepChunkDetector = std::function<void(std::span<const uint8_t>, SweepContext&)>;

// Puts a detector in place of the modes' own for the sweeps that follow; an empty one gives the
// modes their own back.
void ReplaceSweepChunkDetector(SweepChunkDetector detector);

// The detector of a sweep mode (kSweepRaw, kSweepFat or kSweepNtfs), or the replacement.
SweepChunkDetector SweepChunkDetectorFor(int32_t mode);

}  // namespace kestory

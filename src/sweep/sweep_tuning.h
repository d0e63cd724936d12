// The DeepScan tuning ("DeepScan Engine Tuning", setting tune 0..8, from quality to speed): after
// so many chunks in a row without a find the sweep starts jumping over stretches of the volume.
#pragma once

#include <cstdint>

namespace kestory {

// Sectors in one chunk handed to the detectors.
constexpr int64_t kSweepChunkSectors = 128;

struct SweepTuning {
  // J: the jump in chunks of 128 sectors (0: the sweep never jumps).
  int32_t JumpChunks = 0;
  // E: empty chunks in a row after which every further empty chunk also jumps.
  int32_t EmptyChunkLimit = 0;
  // The stretch a jump skips and a find after a jump re-reads: 128 x J sectors.
  int64_t JumpSectors() const { return kSweepChunkSectors * JumpChunks; }
};

// The tuning of a tune setting: 0 (and below) never jumps, 8 and above as 8.
SweepTuning SweepTuningFor(int32_t tune);

}  // namespace kestory

#include "sweep/sweep_tuning.h"

#include <algorithm>
#include <array>

namespace kestory {
namespace {

// tune 1..8: the jump doubles from 2 to 256 chunks while the patience drops from 240 to 128.
constexpr std::array<SweepTuning, 8> kTunings{{
    {2, 240},
    {4, 224},
    {8, 208},
    {16, 192},
    {32, 176},
    {64, 160},
    {128, 144},
    {256, 128},
}};

}  // namespace

SweepTuning SweepTuningFor(int32_t tune) {
  if (tune <= 0)
    return {};
  return kTunings[static_cast<size_t>(std::min<int32_t>(tune, kTunings.size())) - 1];
}

}  // namespace kestory

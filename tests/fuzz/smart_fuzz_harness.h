// The body shared by the content-detector fuzzers: the input is a device; every enabled detector
// is asked about its first sector, and every enabled type's measure runs on it, whatever the
// signature test said (a measure must survive bytes its own test would have turned away).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "smart/detectors/detectors.h"
#include "smart/smart_filters.h"
#include "smart/smart_stream.h"

namespace kestory::fuzzing {

inline void RunSmartDetectors(const uint8_t* data, size_t size, int64_t mask) {
  static const bool registered = [] {
    RegisterSmartDetectors();
    return true;
  }();
  (void)registered;
  EnableSmartFilters(mask);
  SmartMemoryStream stream(std::span<const uint8_t>(data, size));
  // The sweep always hands over a whole sector; a short device is padded with zeros.
  std::vector<uint8_t> sector(512, 0);
  std::memcpy(sector.data(), data, std::min<size_t>(size, sector.size()));
  SmartDetection detection;
  stream.Seek(0);
  DetectSmartType(stream, sector.data(), static_cast<int32_t>(sector.size()), detection);
  for (const TSmartFilterRec& rec : SmartFilters()) {
    if (!rec.Enabled)
      continue;
    stream.Seek(0);
    const SmartMeasure measure = MeasureSmartFile(stream, rec.Info.TypeId, nullptr);
    if (measure.Acceptance == kSmartAccepted && (measure.Size <= 0 || measure.StartAdjust < 0))
      __builtin_trap();
    if (stream.Position() != 0)
      __builtin_trap();
  }
}

}  // namespace kestory::fuzzing

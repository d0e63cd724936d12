// The rules every Measure follows while it reads ahead on the device:
// - with "detect existing files" (sdtex) off, a file cannot continue into a cluster the volume
//   still uses (AllocationStop);
// - without a scan thread it lets the window's messages through while it reads (Tick);
// - when more than 5 s have passed since the last report it shows "Analyzing file structure..."
//   (Tick);
// - the measures that read in unbounded loops also end on a stop request (StopRequested).
#pragma once

#include <cstdint>

#include "smart/smart_stream.h"

namespace kestory {

class TScanThread;

class MeasureRules {
 public:
  MeasureRules(SmartStream& stream, TScanThread* scan) : stream_(stream), scan_(scan) {}

  // True when the stream's position lies in an allocated cluster and sdtex is off.
  bool AllocationStop() const;
  // Lets messages through (no scan thread) and gives the 5-second report when it is due.
  void Tick();
  bool StopRequested() const;

 private:
  SmartStream& stream_;
  TScanThread* scan_;
};

// Forgets when the last "Analyzing..." report was shown (each sweep starts afresh).
void ResetSmartAnalyzingClock();

}  // namespace kestory

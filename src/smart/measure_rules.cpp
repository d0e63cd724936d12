/*
 * Applies the read-ahead rules for measures. AllocationStop and StopRequested are plain checks.
 * Tick pumps messages when no scan thread is given and shows the analyzing report at most once per
 * interval. The time of the last report is a single process-wide atomic shared by every
 * MeasureRules object, and ResetSmartAnalyzingClock sets it to now.
 */
#include "smart/measure_rules.h"

#include <atomic>
#include <chrono>

#include "app/settings.h"
#include "catalogue/front_end.h"
#include "catalogue/scan_session.h"
#include "smart/smart_filters.h"

namespace kestory {
namespace {

constexpr auto kAnalyzingReportInterval = std::chrono::milliseconds(5000);

std::atomic<int64_t>& LastReportTicks() {
  static std::atomic<int64_t> ticks{0};
  return ticks;
}

int64_t NowTicks() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

bool MeasureRules::AllocationStop() const {
  return !Settings.sdtex && stream_.IsAllocated();
}

void MeasureRules::Tick() {
  if (scan_ == nullptr) {
    if (FrontEnd* front_end = CurrentFrontEnd())
      front_end->ProcessMessages();
  }
  const int64_t now = NowTicks();
  if (now - LastReportTicks().load() > kAnalyzingReportInterval.count()) {
    LastReportTicks() = now;
    ReportSmartAnalyzing(scan_);
  }
}

bool MeasureRules::StopRequested() const {
  return kestory::StopRequested.load();
}

void ResetSmartAnalyzingClock() {
  LastReportTicks() = NowTicks();
}

}  // namespace kestory

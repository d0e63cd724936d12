#include "sweep/unreadable_log.h"

#include <string>

#include "app/text_ids.h"
#include "app/texts.h"
#include "catalogue/scan_session.h"
#include "platform/device.h"

namespace kestory {

void UnreadableLog::ChunkStarts(int64_t first_sector) {
  if (pending_ && first_sector != pending_->last + 1)
    Flush();
}

void UnreadableLog::Add(const UnreadableSectors& range) {
  if (pending_ && range.first == pending_->last + 1 && range.error == pending_->error) {
    pending_->last = range.last;
    return;
  }
  Flush();
  pending_ = range;
}

void UnreadableLog::Flush() {
  if (!pending_)
    return;
  const UnreadableSectors range = *pending_;
  pending_.reset();
  for (const UnreadableSectors& done : logged_) {
    if (range.first >= done.first && range.last <= done.last)
      return;
  }
  logged_.push_back(range);
  ReportLog(scan_, UiText(text::kReadError) + " " + platform::SystemErrorText(range.error) + " " +
                       UiText(text::kSweepUnreadableSectors,
                              std::to_string(range.first) + "-" + std::to_string(range.last)));
}

}  // namespace kestory

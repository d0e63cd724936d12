/*
 * Formats byte counts and durations for the console and decides when a progress line is due. Start
 * opens a phase and resets its counts, Update records the bytes done and a count text, and LineDue
 * limits how often Line is called, depending on style and interval. Nothing is due until a phase
 * has started and reported at least once.
 */
#include "cli/progress_meter.h"

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <vector>

#include "app/texts.h"
#include "cli/cli_text_ids.h"

namespace kestory::cli {
namespace {

// Below this much elapsed time a rate says nothing yet.
constexpr auto kRateWarmUp = std::chrono::seconds(1);

// Unit names come from one localized text split on whitespace, smallest first. FormatByteCount
// keeps them in a static, so the text is split only once.
std::vector<std::string> UnitNames() {
  std::vector<std::string> units;
  std::istringstream words(UiText(text::kCliByteUnits));
  for (std::string word; words >> word;)
    units.push_back(word);
  return units;
}

}  // namespace

std::string FormatByteCount(int64_t bytes) {
  static const std::vector<std::string> units = UnitNames();
  if (units.empty())
    return std::to_string(bytes);
  // Below 1024 the count is shown whole in the first unit, with negative counts shown as 0.
  if (bytes < 1024)
    return std::to_string(std::max<int64_t>(bytes, 0)) + " " + units[0];
  double value = static_cast<double>(bytes);
  size_t unit = 0;
  // Divides until the value is under 1024 or the last unit is reached. For example, 1,610,612,736
  // bytes divide three times, giving 1.5 in the fourth unit.
  while (value >= 1024.0 && unit + 1 < units.size()) {
    value /= 1024.0;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return std::string(text) + " " + units[unit];
}

std::string FormatDuration(int64_t seconds) {
  seconds = std::max<int64_t>(seconds, 0);
  char text[32];
  // Hours appear only from one hour up: 3723 seconds gives 1:02:03, and 754 gives 12:34.
  if (seconds >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
  }
  return text;
}

void ProgressMeter::Start(int64_t total_bytes, Clock::time_point now) {
  started_ = true;
  updated_ = false;
  total_bytes_ = std::max<int64_t>(total_bytes, 0);
  done_bytes_ = 0;
  start_ = now;
  // A plain line keeps its rhythm across phases; a redraw shows the new phase at once.
  if (style_ == ProgressStyle::Redraw)
    last_shown_.reset();
  else if (!last_shown_)
    last_shown_ = now;
}

void ProgressMeter::Update(int64_t done_bytes, const std::string& count_text) {
  // Done bytes never go below 0. The upper bound is the larger of total and done, so a count past
  // the total is kept rather than cut off.
  done_bytes_ = std::clamp<int64_t>(done_bytes, 0, std::max<int64_t>(total_bytes_, done_bytes));
  count_text_ = count_text;
  updated_ = true;
}

std::optional<std::string> ProgressMeter::LineDue(Clock::time_point now) {
  if (style_ == ProgressStyle::Off || !started_ || !updated_)
    return std::nullopt;
  const Clock::duration interval =
      style_ == ProgressStyle::Redraw ? kRedrawInterval : kLineInterval;
  // The first redraw finds no last_shown_ and is due at once. For plain lines Start has already
  // set the clock, so the first line waits a full interval.
  if (last_shown_ && now - *last_shown_ < interval)
    return std::nullopt;
  last_shown_ = now;
  return Line(now);
}

std::string ProgressMeter::Line(Clock::time_point now) const {
  const int64_t percent = total_bytes_ > 0 ? done_bytes_ * 100 / total_bytes_ : 0;
  std::string line = std::to_string(percent) + "% " + FormatByteCount(done_bytes_) + " " +
                     UiText(text::kCliProgressOfTotal, FormatByteCount(total_bytes_));
  const auto elapsed = now - start_;
  const double seconds = std::chrono::duration<double>(elapsed).count();
  std::string rate = "--";
  std::string left = "--";
  // Rate and time left stay "--" during the first second or until a byte is done. The rate is the
  // average since Start: 300 MiB in 3 s is 100 MiB/s, so 700 MiB left gives 0:07.
  if (elapsed >= kRateWarmUp && done_bytes_ > 0) {
    const double bytes_per_second = static_cast<double>(done_bytes_) / seconds;
    rate = FormatByteCount(static_cast<int64_t>(bytes_per_second));
    left = FormatDuration(
        static_cast<int64_t>(static_cast<double>(total_bytes_ - done_bytes_) / bytes_per_second));
  }
  line +=
      ", " + UiText(text::kCliProgressRate, rate) + ", " + UiText(text::kCliProgressTimeLeft, left);
  if (!count_text_.empty())
    line += ", " + count_text_;
  return line;
}

}  // namespace kestory::cli

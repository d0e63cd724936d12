// The progress of a long run on kestory-cli's stderr: how far it got, how fast, how long it still
// takes and how many files it has. On a terminal one line is redrawn in place (at most four times
// a second); elsewhere (a log file, a pipe) a plain line is written every ten seconds.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace kestory::cli {

enum class ProgressStyle {
  Off,     // --quiet
  Redraw,  // stderr is a terminal: one line redrawn in place
  Lines,   // stderr is a file or a pipe, or --progress: one plain line now and then
};

class ProgressMeter {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::duration kRedrawInterval = std::chrono::milliseconds(250);
  static constexpr Clock::duration kLineInterval = std::chrono::seconds(10);

  explicit ProgressMeter(ProgressStyle style) : style_(style) {}
  ProgressStyle style() const { return style_; }

  // A new phase (the scan of a drive, the restore) of total_bytes starts now.
  void Start(int64_t total_bytes, Clock::time_point now);
  bool started() const { return started_; }
  int64_t total_bytes() const { return total_bytes_; }
  // Where the phase is: bytes done and the count shown at the end ("files found: 12").
  void Update(int64_t done_bytes, const std::string& count_text);
  // The line to show now, or nothing when none is due yet: the first redraw comes at once and
  // then at most every kRedrawInterval; the first plain line kLineInterval after the start and
  // then every kLineInterval. Nothing before the phase's first Update.
  std::optional<std::string> LineDue(Clock::time_point now);
  // The line as it stands (rate and time left as of now).
  std::string Line(Clock::time_point now) const;

 private:
  ProgressStyle style_;
  bool started_ = false;
  bool updated_ = false;  // the phase has reported where it is
  int64_t total_bytes_ = 0;
  int64_t done_bytes_ = 0;
  std::string count_text_;
  Clock::time_point start_{};
  std::optional<Clock::time_point> last_shown_;
};

// "512 B", "1.5 KiB", "37.0 GiB": binary units with one decimal.
std::string FormatByteCount(int64_t bytes);
// "0:07", "12:34", "1:02:03".
std::string FormatDuration(int64_t seconds);

}  // namespace kestory::cli

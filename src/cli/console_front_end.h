// kestory-cli's front end: the status log and the progress go to stderr (progress_meter.h for
// how), questions get their safe answer without asking, and calls from the scan thread run on the
// main thread while it waits.
#pragma once

#include <functional>
#include <ostream>

#include "catalogue/front_end.h"
#include "catalogue/main_thread_queue.h"
#include "cli/progress_meter.h"

namespace kestory::cli {

class ConsoleFrontEnd : public FrontEnd {
 public:
  // Writes the log and the progress to err: the progress redrawn in place when err is stderr on a
  // terminal, else (or with progress_lines) as a plain line every ten seconds. quiet writes
  // errors only: no other log line, no status line, no progress.
  explicit ConsoleFrontEnd(std::ostream& err, bool progress_lines = false, bool quiet = false);
  ~ConsoleFrontEnd() override;

  int AppendLogLine(const std::string& text, int dialog_kind, bool show_dialog) override;
  void DeleteLogLine(int index) override;
  void SetStatusLine(const std::string& text) override;
  void SetProgress(int percent) override;
  MessageAnswer ShowMessage(const std::string& title, const std::string& text, int kind,
                            MessageButtons buttons) override;
  void RunOnMainThread(const std::function<void()>& work) override;
  void WaitUntil(const std::function<bool()>& done) override;
  void ProcessMessages() override;
  void WakeMainThread() override;
  void DriveScanStarted(int drive_index) override;

  // Takes a redrawn progress line off the screen (before the results are printed).
  void EndTransientLine();
  ProgressStyle progress_style() const { return meter_.style(); }

 private:
  // Shows the progress line when one is due.
  void ShowProgressWhenDue();

  std::ostream& err_;
  bool interactive_;        // stderr is a terminal: show progress in place
  bool quiet_;              // errors only
  bool transient_ = false;  // a progress or status line is on screen without its newline
  bool restore_phase_ = false;
  int line_count_ = 0;
  ProgressMeter meter_;
  MainThreadQueue queue_;
};

}  // namespace kestory::cli

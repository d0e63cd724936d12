// kestory-cli's front end: the status log goes to stderr, progress too when stderr is a terminal,
// questions get their safe answer without asking, and calls from the scan thread run on the main
// thread while it waits.
#pragma once

#include <functional>
#include <ostream>

#include "catalogue/front_end.h"
#include "catalogue/main_thread_queue.h"

namespace kestory::cli {

class ConsoleFrontEnd : public FrontEnd {
 public:
  // Writes the log to err; progress in place only when err is a terminal (stderr).
  explicit ConsoleFrontEnd(std::ostream& err);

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

 private:
  void EndTransientLine();

  std::ostream& err_;
  bool interactive_;        // stderr is a terminal: show progress in place
  bool transient_ = false;  // a progress or status line is on screen without its newline
  int line_count_ = 0;
  MainThreadQueue queue_;
};

}  // namespace kestory::cli

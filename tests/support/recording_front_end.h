// A front end for tests: records every log line, status line, progress value and message, and
// runs the worker's main-thread calls from WaitUntil like the window's event loop does.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "catalogue/front_end.h"
#include "catalogue/main_thread_queue.h"

namespace kestory::testing {

struct LoggedLine {
  std::string text;
  int dialog_kind = 0;
  bool show_dialog = false;
};

class RecordingFrontEnd : public FrontEnd {
 public:
  int AppendLogLine(const std::string& text, int dialog_kind, bool show_dialog) override;
  void DeleteLogLine(int index) override;
  void SetStatusLine(const std::string& text) override;
  void SetProgress(int percent) override;
  MessageAnswer ShowMessage(const std::string& title, const std::string& text, int kind,
                            MessageButtons buttons) override;
  void RunOnMainThread(const std::function<void()>& work) override;
  void WaitUntil(const std::function<bool()>& done) override;
  void ProcessMessages() override;
  void WakeMainThread() override { queue_.Wake(); }
  void ScanStateChanged(bool scanning) override { scan_states.push_back(scanning); }
  void DriveScanStarted(int drive_index) override { started_drives.push_back(drive_index); }
  void ScanPassFinished(bool scanned_any) override { pass_results.push_back(scanned_any); }
  void ShowBalloon(const std::string& title, const std::string& text) override {
    balloons.push_back(title + "|" + text);
  }
  void FileListClearing() override { file_list_notices.push_back("clearing"); }
  void FileListShown(int32_t row_count) override {
    file_list_notices.push_back("shown " + std::to_string(row_count));
  }

  // Lines still in the log (deleted ones removed), in order.
  std::vector<std::string> LogTexts() const;

  std::vector<LoggedLine> lines;  // every line, with deleted ones replaced by "<deleted>"
  std::vector<std::string> status_lines;
  std::vector<int> progress;
  std::vector<std::string> messages;
  std::vector<bool> scan_states;
  std::vector<int> started_drives;
  std::vector<bool> pass_results;
  std::vector<std::string> balloons;
  std::vector<std::string> file_list_notices;  // "clearing", "shown <rows>"
  MessageAnswer next_answer = MessageAnswer::Ok;
  // Called on the main thread each time pending work is processed (tests press Stop here).
  std::function<void()> on_process_messages;

 private:
  MainThreadQueue queue_;
};

// A temporary folder removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  explicit TempDir(const std::string& parent);  // a new folder inside parent
  ~TempDir();
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Writes bytes to a file (creating or replacing it).
void WriteFileBytes(const std::string& path, const std::string& bytes);
std::string ReadFileBytes(const std::string& path);

}  // namespace kestory::testing

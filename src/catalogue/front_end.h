// The one interface between the core and a front end (the Qt window, kestory-cli, or a test
// recorder). The core calls it on the main thread only; engines reach it through ReportLog and
// friends, which hand the call to the main thread and wait until it ran.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace kestory {

struct DriveInfo;
struct FolderNode;

// Dialog kinds as the platform numbers them.
constexpr int kDialogError = 1;
constexpr int kDialogPlain = 4;

enum class MessageButtons { Ok, YesNo, OkCancel, YesNoCancel };
enum class MessageAnswer { Ok, Cancel, Yes, No };

class FrontEnd {
 public:
  virtual ~FrontEnd() = default;

  // The status log. AppendLogLine shows a message box of the kind first when show_dialog is set,
  // then appends the line and returns its index. SetStatusLine replaces the last line's caption
  // (adding a line when the log is empty).
  virtual int AppendLogLine(const std::string& text, int dialog_kind, bool show_dialog) = 0;
  virtual void DeleteLogLine(int index) = 0;
  virtual void SetStatusLine(const std::string& text) = 0;
  virtual void SetProgress(int percent) = 0;
  virtual MessageAnswer ShowMessage(const std::string& title, const std::string& text, int kind,
                                    MessageButtons buttons) = 0;

  // Runs work on the main thread and returns when it has run (called from a worker thread).
  virtual void RunOnMainThread(const std::function<void()>& work) = 0;
  // Main thread: keeps the front end alive (repaints, Stop, queued RunOnMainThread calls) until
  // done() is true. Must not busy-wait.
  virtual void WaitUntil(const std::function<bool()>& done) = 0;
  // Main thread: handle what is pending once (repaints, input) and return.
  virtual void ProcessMessages() = 0;
  // Any thread: a WaitUntil in progress checks its done() again now (a worker ended).
  virtual void WakeMainThread() {}
  // Main thread: the short pause the scan session makes so that a window repaints the progress
  // bar before an engine runs. Without a window there is nothing to wait for.
  virtual void RepaintPause() {}

  // Scan-pass notices the front end renders. Defaults do nothing.
  virtual void ScanStateChanged(bool /*scanning*/) {}
  // Drives was re-read at the start of a pass: rebuild the drive tree from it without reading.
  virtual void DrivesRefreshed() {}
  virtual void DriveScanStarted(int /*drive_index*/) {}
  // The drive was scanned and its folder hierarchy is ready (tree may be empty).
  virtual void DriveFoldersReady(int /*drive_index*/, const FolderNode& /*root*/) {}
  virtual void ScanPassFinished(bool /*scanned_any*/) {}
  virtual void ShowBalloon(const std::string& /*title*/, const std::string& /*text*/) {}

  // File-list notices of ShowFiles. FileListClearing comes before ViewIndex is rebuilt: stop
  // asking for rows and clear the list. FileListShown comes when ViewIndex holds the rows (also
  // after a failed rebuild): set the row count, re-fit the columns, update the select-all box.
  virtual void FileListClearing() {}
  virtual void FileListShown(int32_t /*row_count*/) {}
};

}  // namespace kestory

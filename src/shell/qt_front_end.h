// The desktop program's front end: the core's calls land in the main window, calls from the scan
// thread run on the GUI thread as blocking queued calls, and the GUI thread waits for the scan
// thread in a nested event loop so the window stays responsive and Stop works.
#pragma once

#include <QObject>

class QEventLoop;
#include <functional>
#include <string>

#include "catalogue/front_end.h"

namespace kestory::shell {

class Ttool;

// Dialog kinds beyond the two front_end.h names, as the platform numbers them.
constexpr int kDialogWarning = 0;
constexpr int kDialogInformation = 2;
constexpr int kDialogQuestion = 3;

class QtFrontEnd : public QObject, public FrontEnd {
  Q_OBJECT

 public:
  explicit QtFrontEnd(Ttool* window);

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
  void RepaintPause() override;

  void ScanStateChanged(bool scanning) override;
  void DrivesRefreshed() override;
  void DriveScanStarted(int drive_index) override;
  void DriveFoldersReady(int drive_index, const FolderNode& root) override;
  void ScanPassFinished(bool scanned_any) override;
  void ShowBalloon(const std::string& title, const std::string& text) override;
  void FileListClearing() override;
  void FileListShown(int32_t row_count) override;

  // A message box with a chosen default button (the same-disk question defaults to No).
  MessageAnswer Ask(const std::string& title, const std::string& text, int kind,
                    MessageButtons buttons, MessageAnswer default_answer);

  // Tests answer message boxes here instead of a modal dialog: called with the title, the text,
  // the kind and the buttons, returns the answer.
  using MessageHook =
      std::function<MessageAnswer(const std::string&, const std::string&, int, MessageButtons)>;
  void SetMessageHook(MessageHook hook) { message_hook_ = std::move(hook); }

 private:
  // The nested wait in progress (none: nullptr) and its end condition.
  QEventLoop* wait_loop_ = nullptr;
  const std::function<bool()>* wait_done_ = nullptr;
  Ttool* window_;
  MessageHook message_hook_;
};

}  // namespace kestory::shell

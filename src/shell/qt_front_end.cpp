/*
 * Maps the core's front-end calls onto the main window and onto Qt message boxes, translating
 * dialog kinds, button sets and answers in both directions. Work asked for from another thread
 * runs on the GUI thread as a blocking queued call. The GUI thread waits for the scan thread in a
 * nested event loop that checks the end condition every 10 ms, and WakeMainThread can end it
 * sooner. Every message box goes through Ask, and a test hook can answer in place of the dialog.
 */
#include "shell/qt_front_end.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QThread>
#include <QTimer>
#include <utility>

#include "shell/main_window.h"
#include "shell/qt_text.h"

namespace kestory::shell {
namespace {

// How often the nested wait looks whether the scan thread has ended; its calls wake it earlier.
constexpr int kWaitPollMilliseconds = 10;
// The pause that lets the window repaint the progress bar before an engine starts.
constexpr int kRepaintPauseMilliseconds = 50;

// Any kind not listed here gets no icon.
QMessageBox::Icon IconOfKind(int kind) {
  switch (kind) {
    case kDialogWarning:
      return QMessageBox::Warning;
    case kDialogError:
      return QMessageBox::Critical;
    case kDialogInformation:
      return QMessageBox::Information;
    case kDialogQuestion:
      return QMessageBox::Question;
    default:
      return QMessageBox::NoIcon;
  }
}

QMessageBox::StandardButtons ButtonsOf(MessageButtons buttons) {
  switch (buttons) {
    case MessageButtons::Ok:
      return QMessageBox::Ok;
    case MessageButtons::YesNo:
      return QMessageBox::Yes | QMessageBox::No;
    case MessageButtons::OkCancel:
      return QMessageBox::Ok | QMessageBox::Cancel;
    case MessageButtons::YesNoCancel:
      return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
  }
  // Reached only when buttons holds a value outside the four enumerators.
  return QMessageBox::Ok;
}

QMessageBox::StandardButton ButtonOf(MessageAnswer answer) {
  switch (answer) {
    case MessageAnswer::Ok:
      return QMessageBox::Ok;
    case MessageAnswer::Cancel:
      return QMessageBox::Cancel;
    case MessageAnswer::Yes:
      return QMessageBox::Yes;
    case MessageAnswer::No:
      return QMessageBox::No;
  }
  return QMessageBox::NoButton;
}

// Cancel and any other result of exec map to Cancel.
MessageAnswer AnswerOf(int button) {
  switch (button) {
    case QMessageBox::Ok:
      return MessageAnswer::Ok;
    case QMessageBox::Yes:
      return MessageAnswer::Yes;
    case QMessageBox::No:
      return MessageAnswer::No;
    default:
      return MessageAnswer::Cancel;
  }
}

// The default button is the first of the set: Ok for Ok and OkCancel, Yes for YesNo and
// YesNoCancel.
MessageAnswer FirstAnswer(MessageButtons buttons) {
  return buttons == MessageButtons::Ok || buttons == MessageButtons::OkCancel ? MessageAnswer::Ok
                                                                              : MessageAnswer::Yes;
}

}  // namespace

QtFrontEnd::QtFrontEnd(Ttool* window) : window_(window) {}

int QtFrontEnd::AppendLogLine(const std::string& text, int dialog_kind, bool show_dialog) {
  // The dialog is shown and answered before the line is added; the return value is the window's
  // index for the new line.
  if (show_dialog)
    ShowMessage(ProgramTitle(), text, dialog_kind, MessageButtons::Ok);
  return window_->AppendStatusLine(text);
}

void QtFrontEnd::DeleteLogLine(int index) {
  window_->DeleteStatusLine(index);
}

void QtFrontEnd::SetStatusLine(const std::string& text) {
  window_->ReplaceLastStatusLine(text);
}

void QtFrontEnd::SetProgress(int percent) {
  window_->SetProgress(percent);
}

MessageAnswer QtFrontEnd::ShowMessage(const std::string& title, const std::string& text, int kind,
                                      MessageButtons buttons) {
  return Ask(title, text, kind, buttons, FirstAnswer(buttons));
}

MessageAnswer QtFrontEnd::Ask(const std::string& title, const std::string& text, int kind,
                              MessageButtons buttons, MessageAnswer default_answer) {
  // With a hook set, no dialog is built and default_answer is not used.
  if (message_hook_)
    return message_hook_(title, text, kind, buttons);
  QMessageBox box(IconOfKind(kind), ToQt(title), ToQt(text), ButtonsOf(buttons), window_);
  box.setDefaultButton(ButtonOf(default_answer));
  return AnswerOf(box.exec());
}

void QtFrontEnd::RunOnMainThread(const std::function<void()>& work) {
  // On the GUI thread a blocking queued call to itself would never return, so the work runs
  // directly.
  if (QThread::currentThread() == thread()) {
    work();
    return;
  }
  // Capturing work by reference holds because the calling thread stays blocked until the lambda
  // has run.
  QMetaObject::invokeMethod(
      this, [&work] { work(); }, Qt::BlockingQueuedConnection);
}

void QtFrontEnd::WaitUntil(const std::function<bool()>& done) {
  QEventLoop loop;
  QTimer poll;
  connect(&poll, &QTimer::timeout, &loop, [&] {
    if (done())
      loop.quit();
  });
  poll.start(kWaitPollMilliseconds);
  // Saves the enclosing wait's loop and condition so that a nested WaitUntil restores them on
  // return, and WakeMainThread always reaches the innermost wait.
  QEventLoop* outer_loop = std::exchange(wait_loop_, &loop);
  const std::function<bool()>* outer_done = std::exchange(wait_done_, &done);
  // A condition that already holds skips the loop, so no poll interval is spent.
  if (!done())
    loop.exec();
  wait_loop_ = outer_loop;
  wait_done_ = outer_done;
  // The application is quitting (every event loop ends at once): keep running the worker's
  // calls until it has seen the stop request and ended.
  while (!done()) {
    QCoreApplication::processEvents();
    QThread::msleep(kWaitPollMilliseconds);
  }
}

void QtFrontEnd::WakeMainThread() {
  QMetaObject::invokeMethod(
      this,
      [this] {
        // This runs on the GUI thread and quits only while a wait is in progress and its condition
        // holds, so a wake that comes too early does nothing.
        if (wait_loop_ != nullptr && (*wait_done_)())
          wait_loop_->quit();
      },
      Qt::QueuedConnection);
}

void QtFrontEnd::RepaintPause() {
  QEventLoop pause;
  // The loop ends after 50 ms and processes pending events, such as repaints, until then.
  QTimer::singleShot(kRepaintPauseMilliseconds, &pause, &QEventLoop::quit);
  pause.exec();
}

void QtFrontEnd::ProcessMessages() {
  QCoreApplication::processEvents();
}

void QtFrontEnd::ScanStateChanged(bool scanning) {
  window_->SetScanState(scanning);
}

void QtFrontEnd::DrivesRefreshed() {
  window_->FillDriveTree();
}

void QtFrontEnd::DriveScanStarted(int drive_index) {
  window_->AddScannedDriveNode(drive_index);
}

void QtFrontEnd::DriveFoldersReady(int drive_index, const FolderNode& root) {
  window_->AddDriveFolders(drive_index, root);
}

void QtFrontEnd::ScanPassFinished(bool scanned_any) {
  window_->ScanPassFinished(scanned_any);
}

void QtFrontEnd::ShowBalloon(const std::string& title, const std::string& text) {
  window_->ShowBalloon(title, text);
}

void QtFrontEnd::FileListClearing() {
  window_->FileListClearing();
}

void QtFrontEnd::FileListShown(int32_t row_count) {
  window_->FileListShown(row_count);
}

}  // namespace kestory::shell

// The window's own commands, its two timers, application activation and the end of the desktop
// session.
#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QLocale>
#include <QSessionManager>
#include <QTimer>

#include "app/settings.h"
#include "app/text_ids.h"
#include "catalogue/scan_session.h"
#include "catalogue/show_files.h"
#include "shell/device_watcher.h"
#include "shell/main_window.h"
#include "shell/qt_text.h"

namespace kestory::shell {
namespace {

// Both timers tick at this interval, and it is also the delay before an armed RunTimer action
// runs.
constexpr int kTimerIntervalMs = 100;

}  // namespace

// The call is queued, so HandleCommand runs on a later pass of the event loop and never inside the
// caller.
void Ttool::PostCommand(int command, intptr_t value) {
  QMetaObject::invokeMethod(
      this, [this, command, value] { HandleCommand(command, value); }, Qt::QueuedConnection);
}

void Ttool::HandleCommand(int command, intptr_t value) {
  // Commands 26..30 store a dialog's handle in slot command - 26. For example, 28 fills slot 2,
  // the restore summary, and a value of 0 leaves the slot empty.
  if (command >= kCommandFirstDialogSlot && command < kCommandFirstDialogSlot + kOpenDialogSlots) {
    open_dialogs_[command - kCommandFirstDialogSlot] = reinterpret_cast<QWidget*>(value);
    return;
  }
  switch (command) {
    case kCommandApplyTexts:
      ApplyTexts();
      RefreshFileList();
      break;
    case kCommandLogStart:
      LogLine(
          UiText(text::kApplicationStarted,
                 FromQt(QLocale().toString(QDateTime::currentDateTime(), QLocale::ShortFormat))));
      break;
    case kCommandAskRescan:
      AskRescanForNewDevice();
      break;
    case kCommandSilentReset:
      // While the preview worker waits on a handed-over call, the reset is kept for after it
      // returns; otherwise it runs now.
      if (!DeferUntilWorkerReturns([] { SilentReset(); }))
        SilentReset();
      break;
    case kCommandSelectAllBox: {
      // Blocking the box's signals sets its state without running its click handling.
      QSignalBlocker quiet(select_all_box_);
      select_all_box_->setChecked(value == 1);
      break;
    }
    default:
      break;
  }
}

void Ttool::ArmRunTimer(std::function<void()> action) {
  run_action_ = std::move(action);
  run_timer_->start(kTimerIntervalMs);
}

void Ttool::StopRunTimer() {
  run_timer_->stop();
  run_action_ = nullptr;
}

bool Ttool::RunTimerArmed() const {
  return run_timer_->isActive();
}

void Ttool::ApplicationActivated() {
  if (ExitRequested)
    return;
  for (const QPointer<QWidget>& dialog : open_dialogs_) {
    if (dialog.isNull() || !dialog->isVisible())
      continue;
    // The main window is activated and its events handled first, so each visible dialog is then
    // raised above it.
    activateWindow();
    QCoreApplication::processEvents();
    dialog->raise();
    dialog->activateWindow();
  }
}

void Ttool::SessionEnding() {
  ExitRequested = true;
  StopRequested = true;
  // Deleting the watcher ends arrival and removal notices while the program shuts down.
  delete device_watcher_;
  device_watcher_ = nullptr;
  CommitDestination();
  SaveWindowGeometry();
  QCoreApplication::exit(0);
}

// Built by the constructor: Timer1 always runs, RunTimer waits for an action.
void Ttool::StartTimers() {
  timer1_ = new QTimer(this);
  connect(timer1_, &QTimer::timeout, this, &Ttool::Timer1Tick);
  timer1_->start(kTimerIntervalMs);
  run_timer_ = new QTimer(this);
  run_timer_->setSingleShot(true);
  connect(run_timer_, &QTimer::timeout, this, [this] {
    // The action is taken out before it runs, so an action that arms the timer again keeps its new
    // action.
    std::function<void()> action = std::move(run_action_);
    run_action_ = nullptr;
    if (action)
      action();
  });
  connect(qApp, &QGuiApplication::applicationStateChanged, this,
          [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
              ApplicationActivated();
          });
  // The session manager asks before the desktop session ends; nothing may hold it up.
  connect(qApp, &QGuiApplication::commitDataRequest, this,
          [this](QSessionManager&) { SessionEnding(); });
}

}  // namespace kestory::shell

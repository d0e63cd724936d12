// The preview panel's side of the main window: which row is previewed and when, the "Enable HEX
// Preview" box, the lower area's switch between the preview and the status log, and keeping the
// preview worker away from the drives while a scan, a restore or a drive-list change runs.
#include <QItemSelectionModel>
#include <QLayout>
#include <QStackedWidget>
#include <QTableView>
#include <QThread>
#include <utility>

#include "app/settings.h"
#include "catalogue/catalogue.h"
#include "catalogue/scan_session.h"
#include "shell/main_window.h"
#include "shell/preview_panel.h"
#include "shell/preview_service.h"
#include "shell/qt_front_end.h"

namespace kestory::shell {
namespace {

// The window's front end: QtFrontEnd, telling the window while a call handed over by another
// thread runs on the GUI thread.
class WindowFrontEnd : public QtFrontEnd {
 public:
  explicit WindowFrontEnd(Ttool* window) : QtFrontEnd(window), window_(window) {}

  void RunOnMainThread(const std::function<void()>& work) override {
    if (QThread::currentThread() == thread()) {
      QtFrontEnd::RunOnMainThread(work);
      return;
    }
    QtFrontEnd::RunOnMainThread([this, &work] {
      struct Counted {
        Ttool* window;
        explicit Counted(Ttool* w) : window(w) { window->HandedOverCallStarted(); }
        ~Counted() { window->HandedOverCallEnded(); }
      } counted(window_);
      work();
    });
  }

 private:
  Ttool* window_;
};

}  // namespace

std::unique_ptr<QtFrontEnd> Ttool::MakeWindowFrontEnd(Ttool* window) {
  return std::make_unique<WindowFrontEnd>(window);
}

void Ttool::HandedOverCallEnded() {
  if (--handed_over_calls_ > 0 || after_handed_over_.empty())
    return;
  // Run on the event loop once the worker has its answer.
  QMetaObject::invokeMethod(
      this,
      [this] {
        std::vector<std::function<void()>> actions = std::exchange(after_handed_over_, {});
        for (std::function<void()>& action : actions)
          action();
      },
      Qt::QueuedConnection);
}

bool Ttool::DeferUntilWorkerReturns(std::function<void()> action) {
  if (handed_over_calls_ == 0 || !preview_service_->Busy())
    return false;
  after_handed_over_.push_back(std::move(action));
  return true;
}

void Ttool::ConnectPreviewService() {
  connect(preview_service_.get(), &PreviewService::PreviewReady, this,
          [this](quint64, int result, const QImage& image) {
            preview_waiting_ = false;
            preview_panel_->ShowResult(result, image);
          });
}

void Ttool::UsePreviewFetch(PreviewFetch fetch) {
  const bool held = preview_service_->Held();
  preview_service_ = std::make_unique<PreviewService>(std::move(fetch));
  if (held)
    preview_service_->StopAndWait(true);
  ConnectPreviewService();
}

void Ttool::RequestPreview(int row) {
  if (ScanRunning() || RestoreRunning || restoring_ || preview_service_->Held())
    return;
  if (row < 0 || row >= static_cast<int>(ViewIndex.size()))
    return;
  const int32_t position = ViewIndex[row];
  if (position < 0 || position >= CatalogueCount)
    return;
  preview_row_ = row;
  ShowPreviewPanel();
  preview_panel_->ShowGenerating();
  preview_width_ = preview_panel_->AvailableWidth();
  preview_waiting_ = true;
  // The worker gets its own copy of the record: the list may change while it fetches.
  preview_service_->Request(Catalogue[position], preview_width_, preview_panel_->HexView());
}

void Ttool::PreviewCurrentRow() {
  const QModelIndex current = file_list_->currentIndex();
  RequestPreview(current.isValid() ? current.row() : preview_row_);
}

void Ttool::HexPreviewClicked(bool hex_view) {
  Settings.hex = hex_view;
  SaveSettings(kSettingsGroupGeneral);
  PreviewCurrentRow();
}

bool Ttool::PreviewPanelShown() const {
  return lower_area_->currentWidget() == preview_panel_;
}

bool Ttool::StatusPanelShown() const {
  return lower_area_->currentWidget() == status_area_;
}

void Ttool::ShowPreviewPanel() {
  if (lower_area_->currentWidget() == preview_panel_)
    return;
  lower_area_->setCurrentWidget(preview_panel_);
  // The panel gets its size now, not on the next layout pass: the request that showed it asks for
  // the width it really has.
  preview_panel_->setGeometry(lower_area_->contentsRect());
  preview_panel_->layout()->activate();
}

void Ttool::ShowStatusPanel() {
  lower_area_->setCurrentWidget(status_area_);
}

void Ttool::StopPreviews(bool hold) {
  preview_service_->StopAndWait(hold);
  // A request dropped on the way does not leave its "please wait" line behind.
  if (preview_waiting_) {
    preview_waiting_ = false;
    preview_panel_->Clear();
  }
}

void Ttool::ReleasePreviews() {
  preview_service_->Release();
}

}  // namespace kestory::shell

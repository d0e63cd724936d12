// Takes the README's picture of the main window: attaches a disk image, scans it, ticks a few of
// the files found, selects the first photo (a .jpg) so that the preview panel shows it, and grabs
// the window from the X server once the preview is drawn. scripts/screenshot.sh runs it under
// Xvfb. The user's settings are left alone (a temporary store).
//
//   window_screenshot IMAGE OUTPUT.png
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

#include "app/builtin_engines.h"
#include "app/command_switches.h"
#include "app/settings.h"
#include "app/text_ids.h"
#include "catalogue/catalogue.h"
#include "catalogue/categories.h"
#include "disk/drives.h"
#include "platform/volumes.h"
#include "shell/file_list_model.h"
#include "shell/main_window.h"
#include "shell/preview_panel.h"
#include "shell/preview_service.h"
#include "shell/qt_text.h"

namespace {

constexpr int kWindowWidth = 1120;
constexpr int kWindowHeight = 720;
constexpr int kSettleMs = 700;
constexpr int kTickedRows = 3;
constexpr int kPreviewWaitMs = 5000;

// The first row whose name ends in ".jpg" (any case), else -1.
int FirstPhotoRow(kestory::shell::Ttool& window) {
  kestory::shell::FileListModel& model = window.file_list_model();
  for (int row = 0; row < model.rowCount(); ++row) {
    QString name =
        model.data(model.index(row, kestory::shell::kColumnName), Qt::DisplayRole).toString();
    if (name.endsWith(QStringLiteral(".jpg"), Qt::CaseInsensitive))
      return row;
  }
  return -1;
}

// Runs the event loop until the preview panel shows the outcome of its request.
void WaitForPreview(kestory::shell::Ttool& window) {
  const QString waiting = kestory::shell::QtText(kestory::text::kGeneratingPreview);
  QElapsedTimer clock;
  clock.start();
  while (
      clock.elapsed() < kPreviewWaitMs &&
      (window.preview_service().Busy() || window.preview_panel().status_line().text() == waiting))
    QApplication::processEvents(QEventLoop::AllEvents, 10);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: window_screenshot IMAGE OUTPUT.png\n");
    return 2;
  }
  QTemporaryDir home;
  kestory::SetSettingsStorePath(home.filePath(QStringLiteral("Kestory.reg")).toStdString());
  kestory::InitializeTextSources(0, nullptr);
  kestory::LoadSettings();
  // An existing destination: closing the window then asks nothing.
  QDir(home.path()).mkdir(QStringLiteral("recovered"));
  kestory::Settings.path = home.filePath(QStringLiteral("recovered")).toStdString();
  kestory::LoadCategories();
  kestory::RegisterBuiltInEngines();
  if (!kestory::platform::AttachImage(argv[1])) {
    std::fprintf(stderr, "window_screenshot: cannot attach %s\n", argv[1]);
    return 1;
  }
  kestory::RefreshDrives();

  kestory::shell::Ttool window;
  window.FillDriveTree();
  window.resize(kWindowWidth, kWindowHeight);
  window.show();
  const QString output = QString::fromLocal8Bit(argv[2]);
  int status = 1;
  QTimer::singleShot(kSettleMs, &window, [&] {
    window.StartScanCommand();  // returns when the scan has ended
    for (int row = 0; row < kTickedRows && row < window.file_list_model().rowCount(); ++row)
      window.ClickFileRow(row, kestory::shell::kColumnName, false);
    const int photo = FirstPhotoRow(window);
    if (photo >= 0) {
      window.file_list().setCurrentIndex(
          window.file_list_model().index(photo, kestory::shell::kColumnPath));
      WaitForPreview(window);
    }
    QTimer::singleShot(kSettleMs, &window, [&] {
      QPixmap shot = window.screen()->grabWindow(window.winId());
      status = !shot.isNull() && shot.save(output) ? 0 : 1;
      QApplication::quit();
    });
  });
  application.exec();
  return status;
}

// How long the GUI thread stalls while previews of large photos are made, on Qt's offscreen
// platform. A photo-like JPEG just under the 4 MiB preview limit is drawn (decoded, scaled,
// captioned and painted) over and over, each request made once the previous one was shown:
//   - on the preview worker (PreviewService), as the window does;
//   - on the GUI thread itself, for comparison (everything on one thread).
// A 10 ms timer measures the longest gap between its ticks less 10 ms (the worst lateness), the
// longest time the window could not answer; the time per preview is printed too.
//
//   preview_gui_stall [--previews=N]
#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "preview/preview_registry.h"
#include "shell/preview_painter.h"
#include "shell/preview_service.h"

namespace kestory {
namespace {

constexpr int kTickMs = 10;
constexpr qint64 kPhotoBudget = 4194304;  // the preview limit

// A noisy photo-like picture (gradients, shapes and grain) encoded as JPEG: the largest quality
// that stays within the preview limit.
std::string LargeJpeg() {
  QImage picture(4000, 3000, QImage::Format_RGB32);
  std::mt19937 random(7);
  std::uniform_int_distribution<int> grain(-24, 24);
  for (int y = 0; y < picture.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
    for (int x = 0; x < picture.width(); ++x) {
      int r = std::clamp(x * 255 / picture.width() + grain(random), 0, 255);
      int g = std::clamp(y * 255 / picture.height() + grain(random), 0, 255);
      int b = std::clamp(128 + grain(random) * 2, 0, 255);
      line[x] = qRgb(r, g, b);
    }
  }
  for (int quality = 95; quality >= 30; quality -= 5) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPEG", quality);
    if (bytes.size() <= kPhotoBudget)
      return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
  }
  return {};
}

// The worst lateness of a 10 ms timer while run() keeps the event loop busy.
struct StallMeter {
  QTimer timer;
  QElapsedTimer clock;
  qint64 last = 0;
  qint64 worst = 0;
  StallMeter() {
    QObject::connect(&timer, &QTimer::timeout, [this] {
      const qint64 now = clock.elapsed();
      worst = std::max(worst, now - last - kTickMs);
      last = now;
    });
    timer.setTimerType(Qt::PreciseTimer);
  }
  void Start() {
    clock.start();
    last = 0;
    worst = 0;
    timer.start(kTickMs);
  }
};

PreviewResult DrawPhoto(const std::string& photo, PreviewBitmap& bitmap, int32_t width) {
  return RenderPreview(bitmap, photo, false, ".jpg", width);
}

}  // namespace
}  // namespace kestory

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  int previews = 20;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--previews=", 11) == 0)
      previews = std::max(1, std::atoi(argv[i] + 11));
  }
  kestory::RegisterPreviewers();
  const std::string photo = kestory::LargeJpeg();
  if (photo.empty()) {
    std::fprintf(stderr, "preview_gui_stall: no photo within the limit\n");
    return 1;
  }
  std::printf("photo: %zu bytes (4000 x 3000 JPEG), %d previews each way\n", photo.size(),
              previews);

  // On the worker.
  kestory::StallMeter meter;
  int shown = 0;
  kestory::shell::PreviewService service(
      [&photo](const kestory::FileInfo&, kestory::PreviewBitmap& bitmap, int32_t width, bool) {
        return kestory::DrawPhoto(photo, bitmap, width);
      });
  QElapsedTimer worker_clock;
  QObject::connect(&service, &kestory::shell::PreviewService::PreviewReady, [&] {
    if (++shown < previews)
      service.Request(kestory::FileInfo{}, 700, false);
    else
      QApplication::quit();
  });
  meter.Start();
  worker_clock.start();
  service.Request(kestory::FileInfo{}, 700, false);
  application.exec();
  const double worker_ms = static_cast<double>(worker_clock.elapsed()) / previews;
  const qint64 worker_stall = meter.worst;
  meter.timer.stop();

  // On the GUI thread.
  int drawn = 0;
  QElapsedTimer gui_clock;
  QTimer next;
  next.setSingleShot(true);
  QObject::connect(&next, &QTimer::timeout, [&] {
    kestory::PreviewBitmap bitmap;
    kestory::DrawPhoto(photo, bitmap, 700);
    const QImage image = kestory::shell::PaintPreviewBitmap(bitmap);
    if (image.isNull())
      std::fprintf(stderr, "preview_gui_stall: nothing painted\n");
    if (++drawn < previews)
      next.start(0);
    else
      QApplication::quit();
  });
  meter.Start();
  gui_clock.start();
  next.start(0);
  application.exec();
  const double gui_ms = static_cast<double>(gui_clock.elapsed()) / previews;

  std::printf("on the worker:     %.1f ms per preview, worst timer lateness %lld ms\n", worker_ms,
              static_cast<long long>(worker_stall));
  std::printf("on the GUI thread: %.1f ms per preview, worst timer lateness %lld ms\n", gui_ms,
              static_cast<long long>(meter.worst));
  return 0;
}

#include "cli/preview_png.h"

#if KESTORY_CLI_PAINTER
#include <QGuiApplication>
#include <QImage>
#include <QString>
#include <cstdlib>
#include <memory>

#include "shell/preview_painter.h"
#endif

namespace kestory::cli {

#if KESTORY_CLI_PAINTER

namespace {

// Text needs a QGuiApplication; the command line has no window, so the offscreen platform serves
// unless the caller chose one. The application lives for the one drawing.
std::unique_ptr<QGuiApplication> GuiApplicationForDrawing() {
  if (QGuiApplication::instance() != nullptr)
    return nullptr;
  if (std::getenv("QT_QPA_PLATFORM") == nullptr)
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static int argc = 1;
  static char program[] = "kestory-cli";
  static char* argv[] = {program, nullptr};
  return std::make_unique<QGuiApplication>(argc, argv);
}

}  // namespace

bool CanPaintPreview() {
  return true;
}

bool WritePreviewPng(const PreviewBitmap& bitmap, const std::string& path, int* width,
                     int* height) {
  const std::unique_ptr<QGuiApplication> application = GuiApplicationForDrawing();
  const QImage image = shell::PaintPreviewBitmap(bitmap);
  if (image.isNull())
    return false;
  if (width != nullptr)
    *width = image.width();
  if (height != nullptr)
    *height = image.height();
  return image.save(QString::fromStdString(path), "PNG");
}

#else

bool CanPaintPreview() {
  return false;
}

bool WritePreviewPng(const PreviewBitmap&, const std::string&, int*, int*) {
  return false;
}

#endif

}  // namespace kestory::cli

#include "cli/preview_png.h"

#if KESTORY_CLI_PAINTER
#include <QGuiApplication>
#include <QImage>
#include <QString>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "shell/preview_painter.h"
#endif

namespace kestory::cli {

#if KESTORY_CLI_PAINTER

namespace {

// Qt keeps its runtime files in XDG_RUNTIME_DIR and warns on stderr when the session has none (a
// root shell, su, cron, a service): the drawing then gets a private folder of its own (mkdtemp
// makes it 0700, as Qt requires), removed afterwards.
class PrivateRuntimeFolder {
 public:
  PrivateRuntimeFolder() {
    const char* given = std::getenv("XDG_RUNTIME_DIR");
    if (given != nullptr && *given != '\0')
      return;
    const char* temp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(temp != nullptr && *temp != '\0' ? temp : "/tmp") + "/kestory-runtime-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
      return;
    path_ = pattern;
    setenv("XDG_RUNTIME_DIR", path_.c_str(), 1);
  }
  ~PrivateRuntimeFolder() {
    if (path_.empty())
      return;
    unsetenv("XDG_RUNTIME_DIR");
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  PrivateRuntimeFolder(const PrivateRuntimeFolder&) = delete;
  PrivateRuntimeFolder& operator=(const PrivateRuntimeFolder&) = delete;

 private:
  std::string path_;
};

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
  // The folder outlives the application that uses it.
  const PrivateRuntimeFolder runtime_folder;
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

// The program's previewers, registered from one explicit list at start-up.
#include "preview/preview_registry.h"

namespace kestory {

void RegisterPreviewers() {
  if (PreviewMethods != nullptr)
    return;
  // Each registration goes to the front: the pictures are probed first (PNG, JPEG, GIF, BMP),
  // then text, the desktop's thumbnail, and hex last.
  RegisterPreviewMethod(ProbeHexPreview, std::string(kHexPreviewType));
  RegisterPreviewMethod(ProbeShellThumbnail, std::string(kShellPreviewType));
  RegisterPreviewMethod(ProbeTextPreview, std::string(kTextPreviewType));
  RegisterPreviewMethod(ProbeBmpPreview, std::string(kBmpPreviewType));
  RegisterPreviewMethod(ProbeGifPreview, std::string(kGifPreviewType));
  RegisterPreviewMethod(ProbeJpegPreview, std::string(kJpegPreviewType));
  RegisterPreviewMethod(ProbePngPreview, std::string(kPngPreviewType));
}

}  // namespace kestory

// The thumbnail previewer ("image/unknown"): for a file no picture or text previewer takes, the
// desktop's thumbnailer for its type draws a thumbnail from a temporary copy (in the restore
// destination when one is set, else in the temporary folder). Shown with the caption
// "Detected format: Thumbnail".
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/text_ids.h"
#include "app/texts.h"
#include "platform/desktop_thumbnailer.h"
#include "preview/pixel_image.h"
#include "preview/preview_bitmap.h"
#include "preview/preview_registry.h"

namespace kestory {
namespace {

// Draws the thumbnail (a PNG) scaled, with its caption; a thumbnail that cannot be decoded leaves
// the caption alone.
void RenderShellThumbnail(PreviewBitmap& bitmap, tWorkAreaData& work) {
  std::vector<std::string> captions{UiText(text::kDetectedFormat, UiText(text::kThumbnail))};
  try {
    const DecodedPicture picture = DecodePngPicture(work.Thumbnail);
    DrawScaledPicture(picture, bitmap);
  } catch (const std::exception&) {
  }
  bitmap.Layout = PreviewLayout::Picture;
  DrawCaptionColumn(bitmap, std::move(captions));
  std::string().swap(work.Thumbnail);
}

}  // namespace

std::unique_ptr<tWorkAreaData> ProbeShellThumbnail(std::string_view extension,
                                                   std::string_view data) {
  try {
    std::string folder = platform::TemporaryCopyFolder(CurrentPreviewSettings().RestoreFolder);
    platform::ThumbnailResult thumbnail = platform::MakeDesktopThumbnail(extension, data, folder);
    if (thumbnail.outcome != platform::ThumbnailOutcome::Made)
      return nullptr;
    auto work = std::make_unique<tWorkAreaData>();
    work->Thumbnail = std::move(thumbnail.png);
    work->Renderer = RenderShellThumbnail;
    return work;
  } catch (const std::exception&) {
    return nullptr;  // whatever failed, this previewer declines
  }
}

}  // namespace kestory

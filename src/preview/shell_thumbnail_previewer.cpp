// The thumbnail previewer ("image/unknown"): for a file no picture or text previewer takes, the
// desktop's thumbnailer for its type draws a thumbnail from a temporary copy in a private folder
// of the user's runtime or temporary folder, never on a disk being recovered (the restore
// destination may well be on it). Shown with the caption "Detected format: Thumbnail".
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/text_ids.h"
#include "app/texts.h"
#include "platform/desktop_thumbnailer.h"
#include "platform/private_temp_folder.h"
#include "preview/pixel_image.h"
#include "preview/preview_bitmap.h"
#include "preview/preview_registry.h"
#include "restore/same_disk.h"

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

// The first private temporary folder whose file system is not on a disk being recovered; nullopt
// when every candidate is (the copy would overwrite what is being recovered).
std::optional<std::string> CopyFolderOffScannedDrives(const DriveBacking& scanned) {
  for (const std::string& base : platform::TemporaryFolderBases()) {
    if (IsFolderOnBacking(base, scanned))
      continue;
    if (std::optional<std::string> folder = platform::PrivateTemporaryFolder(base))
      return folder;
  }
  return std::nullopt;
}

}  // namespace

std::unique_ptr<tWorkAreaData> ProbeShellThumbnail(std::string_view extension,
                                                   std::string_view data) {
  try {
    std::optional<std::string> folder =
        CopyFolderOffScannedDrives(CurrentPreviewSettings().ScannedDrives);
    if (!folder)
      return nullptr;
    platform::ThumbnailResult thumbnail = platform::MakeDesktopThumbnail(extension, data, *folder);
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

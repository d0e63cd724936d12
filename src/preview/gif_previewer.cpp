// The GIF previewer ("image/gif"): accepts data of at least 10 bytes that begins "GIF8" (GIF87a
// and GIF89a) and shows its first frame.
#include <memory>
#include <string_view>

#include "preview/picture_previewer.h"
#include "preview/preview_registry.h"

namespace kestory {
namespace {

constexpr size_t kGifMinimumBytes = 10;  // signature and the logical screen's size
constexpr std::string_view kGifSignature = "GIF8";

}  // namespace

std::unique_ptr<tWorkAreaData> ProbeGifPreview(std::string_view /*extension*/,
                                               std::string_view data) {
  if (data.size() < kGifMinimumBytes || !data.starts_with(kGifSignature))
    return nullptr;
  return PictureWorkArea("GIF", DecodeGifPicture);
}

}  // namespace kestory

// The BMP previewer ("image/x-bmp"): accepts data of at least 14 bytes (a file header) that
// begins "BM".
#include <memory>
#include <string_view>

#include "preview/picture_previewer.h"
#include "preview/preview_registry.h"

namespace kestory {
namespace {

constexpr size_t kBmpMinimumBytes = 14;  // the file header
constexpr std::string_view kBmpSignature = "BM";

}  // namespace

std::unique_ptr<tWorkAreaData> ProbeBmpPreview(std::string_view /*extension*/,
                                               std::string_view data) {
  if (data.size() < kBmpMinimumBytes || !data.starts_with(kBmpSignature))
    return nullptr;
  return PictureWorkArea("BMP", DecodeBmpPicture);
}

}  // namespace kestory

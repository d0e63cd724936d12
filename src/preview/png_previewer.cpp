// The PNG previewer's probe: the signature's first four bytes.
#include <memory>
#include <string_view>

#include "preview/picture_previewer.h"

namespace kestory {
namespace {

constexpr std::string_view kPngStart = "\x89PNG";

}  // namespace

std::unique_ptr<tWorkAreaData> ProbePngPreview(std::string_view /*extension*/,
                                               std::string_view data) {
  if (!data.starts_with(kPngStart))
    return nullptr;
  return PictureWorkArea("PNG", DecodePngPicture);
}

}  // namespace kestory

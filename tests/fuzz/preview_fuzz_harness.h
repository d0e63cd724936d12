// What the picture previewers' fuzz targets share: hostile bytes through a previewer's probe and
// its decoder, which may only end in PictureDecodeError, and whose kept picture must hold the
// pixels it reports, be no larger than the picture, and keep the preview's side.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "preview/picture_previewer.h"
#include "preview/pixel_image.h"
#include "preview/preview_registry.h"

namespace kestory::fuzz {

inline int FuzzPicturePreviewer(const uint8_t* data, size_t size, PreviewProbe probe,
                                PictureDecoder decode) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  probe("", bytes);
  try {
    const DecodedPicture picture = decode(bytes);
    const PixelImage& kept = picture.Pixels;
    if (kept.Pixels.size() != static_cast<size_t>(kept.Width) * kept.Height ||
        kept.Width > picture.Width || kept.Height > picture.Height ||
        std::max(kept.Width, kept.Height) <
            std::min(std::max(picture.Width, picture.Height), kPreviewPictureSide))
      std::abort();
  } catch (const PictureDecodeError&) {
  }
  return 0;
}

}  // namespace kestory::fuzz

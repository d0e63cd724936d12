// Hostile bytes for the GIF previewer: the probe, then the decoder, whose kept picture must match
// the size it reports and keep the preview's side.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "preview/pixel_image.h"
#include "preview/preview_registry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  kestory::ProbeGifPreview(".gif", bytes);
  try {
    const kestory::DecodedPicture picture = kestory::DecodeGifPicture(bytes);
    const kestory::PixelImage& kept = picture.Pixels;
    if (kept.Pixels.size() != static_cast<size_t>(kept.Width) * kept.Height ||
        kept.Width > picture.Width || kept.Height > picture.Height ||
        std::max(kept.Width, kept.Height) <
            std::min(std::max(picture.Width, picture.Height), kestory::kPreviewPictureSide))
      std::abort();
  } catch (const kestory::PictureDecodeError&) {
  }
  return 0;
}

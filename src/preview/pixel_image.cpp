#include "preview/pixel_image.h"

namespace kestory {

void CheckPictureDimensions(int64_t width, int64_t height) {
  if (width <= 0 || height <= 0)
    throw PictureDecodeError("picture without pixels");
  // Each side is checked first so the product cannot overflow.
  if (width > kMaxPicturePixels || height > kMaxPicturePixels || width * height > kMaxPicturePixels)
    throw PictureDecodeError("picture too large to decode");
}

}  // namespace kestory

/*
 * Size arithmetic shared by the decoders: the step and the kept count size the subsampled grid,
 * and the dimension check rejects empty or oversized pictures.
 */
#include "preview/pixel_image.h"

#include <algorithm>

namespace kestory {

int64_t KeptPixelStep(int64_t width, int64_t height) {
  // A longer side of 3.5 times kPreviewPictureSide gives step 3, and any side below it gives 1.
  return std::max<int64_t>(1, std::max(width, height) / kPreviewPictureSide);
}

int64_t KeptPixelCount(int64_t count, int64_t step) {
  // Rounds up: 10 pixels at step 3 keep 0, 3, 6 and 9, so 4.
  return (count + step - 1) / step;
}

void CheckPictureDimensions(int64_t width, int64_t height) {
  if (width <= 0 || height <= 0)
    throw PictureDecodeError("picture without pixels");
  // Each side is checked first so the product cannot overflow.
  if (width > kMaxPicturePixels || height > kMaxPicturePixels || width * height > kMaxPicturePixels)
    throw PictureDecodeError("picture too large to decode");
}

}  // namespace kestory

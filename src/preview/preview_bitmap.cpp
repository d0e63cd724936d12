/*
 * Turns a decoded picture into what the preview panel holds: FitPreviewSize picks the displayed
 * size, DrawScaledPicture fills bitmap.Picture at that size by averaging the decoder's pixels, and
 * DrawCaptionColumn adds caption lines. DrawScaledPicture does not touch Captions and
 * DrawCaptionColumn does not touch Picture, and both set the Picture layout, so a renderer may
 * call them in either order.
 */
#include "preview/preview_bitmap.h"

#include <algorithm>
#include <utility>

namespace kestory {
namespace {

constexpr int32_t kSmallSide = 64;
constexpr int32_t kLargeSide = 300;

uint32_t Channel(uint32_t pixel, int shift) {
  return (pixel >> shift) & 0xFF;
}

// Each target pixel is the average of the source pixels its area covers (at least one): a
// reduction keeps fine detail as shades instead of dropping rows and columns.
void AverageInto(const PixelImage& source, PixelImage& target) {
  for (int32_t y = 0; y < target.Height; ++y) {
    // Source rows top to bottom-1 fall in target row y. When enlarging, that range is empty, so
    // max gives one source row and the result is the nearest pixel. Example: with a source 600
    // high and a target 300 high, row 0 averages source rows 0 and 1.
    const int32_t top = static_cast<int32_t>(int64_t{y} * source.Height / target.Height);
    const int32_t bottom = std::max<int32_t>(
        top + 1, static_cast<int32_t>(int64_t{y + 1} * source.Height / target.Height));
    for (int32_t x = 0; x < target.Width; ++x) {
      const int32_t left = static_cast<int32_t>(int64_t{x} * source.Width / target.Width);
      const int32_t right = std::max<int32_t>(
          left + 1, static_cast<int32_t>(int64_t{x + 1} * source.Width / target.Width));
      uint64_t sum[4] = {};
      for (int32_t sy = top; sy < bottom; ++sy) {
        for (int32_t sx = left; sx < right; ++sx) {
          const uint32_t pixel = source.At(sx, sy);
          sum[0] += Channel(pixel, 24);
          sum[1] += Channel(pixel, 16);
          sum[2] += Channel(pixel, 8);
          sum[3] += Channel(pixel, 0);
        }
      }
      // At least 1, since each range holds one pixel or more. Each channel sum is divided
      // separately, alpha included, and packed back as 0xAARRGGBB.
      const uint64_t count = static_cast<uint64_t>(bottom - top) * (right - left);
      target.Pixels[static_cast<size_t>(y) * target.Width + x] =
          static_cast<uint32_t>((sum[0] / count) << 24 | (sum[1] / count) << 16 |
                                (sum[2] / count) << 8 | (sum[3] / count));
    }
  }
}

}  // namespace

PreviewSize FitPreviewSize(int32_t width, int32_t height) {
  const int32_t larger = std::max(width, height);
  if (larger <= 0)
    return {1, 1};
  if (larger < kSmallSide)
    return {width * kSmallSide / larger, height * kSmallSide / larger};
  if (larger <= kLargeSide)
    return {width, height};
  // The product is taken in 64 bits because a side times 300 overflows 32 bits above about 7
  // million. Example: 1000 x 500 becomes 300 x 150.
  return {static_cast<int32_t>(int64_t{width} * kLargeSide / larger),
          static_cast<int32_t>(int64_t{height} * kLargeSide / larger)};
}

void DrawScaledPicture(const DecodedPicture& picture, PreviewBitmap& bitmap) {
  bitmap.Layout = PreviewLayout::Picture;
  const PreviewSize size = FitPreviewSize(picture.Width, picture.Height);
  PixelImage& target = bitmap.Picture;
  // A side can come out 0 for a very long, thin picture; it is still drawn a pixel wide.
  target.Width = std::max(size.Width, 1);
  target.Height = std::max(size.Height, 1);
  // Opaque white fills the target first, so a picture whose pixels are empty shows as a white area
  // of its displayed size.
  target.Pixels.assign(static_cast<size_t>(target.Width) * target.Height, 0xFFFFFFFF);
  if (picture.Pixels.Empty())
    return;
  AverageInto(picture.Pixels, target);
}

void DrawCaptionColumn(PreviewBitmap& bitmap, std::vector<std::string> lines) {
  if (lines.empty())
    return;
  bitmap.Layout = PreviewLayout::Picture;
  bitmap.Captions = std::move(lines);
}

}  // namespace kestory

// A decoded picture as plain pixels, and the bounds every picture decoder keeps to.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kestory {

// Row-major pixels, 0xAARRGGBB each (alpha 0xFF = opaque), Width * Height of them.
struct PixelImage {
  int32_t Width = 0;
  int32_t Height = 0;
  std::vector<uint32_t> Pixels;

  bool Empty() const { return Width <= 0 || Height <= 0; }
  uint32_t At(int32_t x, int32_t y) const { return Pixels[static_cast<size_t>(y) * Width + x]; }
};

// What a decoder hands back: the picture's own dimensions (the caption shows them) and its pixels,
// which may be reduced while decoding (see kPreviewPictureSide).
struct DecodedPicture {
  int32_t Width = 0;
  int32_t Height = 0;
  PixelImage Pixels;
};

// The longest side the preview draws a picture at. A decoder may reduce the pixels it keeps by a
// whole factor as long as the kept picture's longer side stays at least min(own longer side, this).
constexpr int32_t kPreviewPictureSide = 300;

// The largest whole step k that keeps a picture's longer side at least min(longer side,
// kPreviewPictureSide) when only its pixels at 0, k, 2k ... of each row and column are kept.
int64_t KeptPixelStep(int64_t width, int64_t height);
// How many of count pixels the step keeps: count / step, rounded up.
int64_t KeptPixelCount(int64_t count, int64_t step);

// A picture announcing more pixels than this is not decoded (a small file can announce a huge
// picture): the decoder throws PictureDecodeError before allocating or inflating anything.
constexpr int64_t kMaxPicturePixels = int64_t{1} << 27;  // 134 million, e.g. 16384 x 8192

// The error every decoder throws on data it cannot decode.
class PictureDecodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws PictureDecodeError when the dimensions are zero, negative, or above kMaxPicturePixels.
void CheckPictureDimensions(int64_t width, int64_t height);

// The decoders, each from bytes in memory. Each throws PictureDecodeError on data it cannot decode
// and never allocates beyond what the announced (and checked) dimensions need.
DecodedPicture DecodeJpegPicture(std::string_view data);
DecodedPicture DecodePngPicture(std::string_view data);
DecodedPicture DecodeGifPicture(std::string_view data);  // the first frame
DecodedPicture DecodeBmpPicture(std::string_view data);

}  // namespace kestory

// The preview bitmap: what the preview panel shows for one file, built by the previewers and drawn
// by a front end (fonts and word wrapping are the front end's). A picture is held already scaled to
// its displayed size; the caption column stands at its right, 5 pixels apart, 195 pixels wide.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "preview/pixel_image.h"

namespace kestory {

enum class PreviewLayout : uint8_t {
  Empty,    // nothing drawn (0 x 0)
  Picture,  // Picture (may be empty: a picture that could not be decoded) + Captions
  Text,     // Lines word-wrapped to AvailableWidth (the text view)
  Hex,      // Lines as they are, in a fixed-pitch font (the hex view)
};

// Geometry of the drawing (pixels).
constexpr int32_t kCaptionColumnWidth = 200;  // added to the bitmap's width for the captions
constexpr int32_t kCaptionTextWidth = 195;    // the captions' word-wrap box
constexpr int32_t kHexMargin = 3;             // hex view: x of the lines, y of the first line

struct PreviewBitmap {
  PreviewLayout Layout = PreviewLayout::Empty;
  PixelImage Picture;                 // displayed size (FitPreviewSize of the decoded picture)
  std::vector<std::string> Captions;  // UTF-8, one per line of the caption column
  std::vector<std::string> Lines;     // UTF-8: text view lines, or hex view lines
  int32_t AvailableWidth = 0;         // width the text view wraps to

  void Clear() { *this = PreviewBitmap{}; }
};

struct PreviewSize {
  int32_t Width = 0;
  int32_t Height = 0;
  bool operator==(const PreviewSize&) const = default;
};

// Displayed size of a w x h picture: the larger side brought to 64 when below 64, to 300 when above
// 300, kept otherwise (integer division); 1 x 1 for a 0 x 0 picture.
PreviewSize FitPreviewSize(int32_t width, int32_t height);

// Sizes bitmap.Picture to FitPreviewSize of the picture's own dimensions and scales its pixels
// (which a decoder may have reduced) into it: area average when reducing, nearest pixel when
// enlarging. Sets the Picture layout.
void DrawScaledPicture(const DecodedPicture& picture, PreviewBitmap& bitmap);

// Puts the lines into the caption column (nothing when there are none); sets the Picture layout.
void DrawCaptionColumn(PreviewBitmap& bitmap, std::vector<std::string> lines);

}  // namespace kestory

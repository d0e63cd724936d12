// What the four picture previewers (BMP, GIF, JPEG, PNG) share: one renderer that decodes the
// picture, draws it scaled and writes the caption column ("Detected format", "Image Dimensions",
// for JPEG the EXIF lines), or "Corrupted <format> image" when the picture cannot be decoded.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "preview/pixel_image.h"
#include "preview/preview_registry.h"

namespace kestory {

using PictureDecoder = DecodedPicture (*)(std::string_view data);

enum class PictureCaption { Plain, WithExif };

// A work area whose renderer decodes the data with decode and captions it with format_name
// ("BMP", "GIF", "JPEG", "PNG"). format_name must outlive the work area (a literal).
std::unique_ptr<tWorkAreaData> PictureWorkArea(std::string_view format_name, PictureDecoder decode,
                                               PictureCaption caption = PictureCaption::Plain);

// The renderer's steps, for a picture in data. Never throws: a picture that cannot be decoded
// leaves a caption column that says so.
void RenderPicture(PreviewBitmap& bitmap, std::string_view data, std::string_view format_name,
                   PictureDecoder decode, PictureCaption caption);

// The JPEG probe's marker walk: from offset 2, over segments FF xx LL LL, until a start-of-frame
// segment (C0, C1 or C2) with a non-zero height. Data beginning with "MZ" never matches. Data that
// begins FF D8 FF and ends inside a well-formed chain of segments also matches: the engines' check
// hands only a file's first cluster, which a large EXIF block can fill, and a file cut there is
// still shown as a JPEG (one that cannot be decoded).
bool JpegFrameFound(std::string_view data);

// The width and height in the frame header the same walk leads to; false when it leads to none.
bool ReadJpegFrameSize(std::string_view data, int32_t& width, int32_t& height);

}  // namespace kestory

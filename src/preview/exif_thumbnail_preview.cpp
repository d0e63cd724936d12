/*
 * Extracts the EXIF thumbnail from a large JPEG's first bytes, decodes it as a JPEG and scales it
 * into the bitmap beside a caption column.
 */
#include "preview/exif_thumbnail_preview.h"

#include <exception>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "app/text_ids.h"
#include "app/texts.h"
#include "preview/exif_reader.h"
#include "preview/picture_previewer.h"
#include "preview/pixel_image.h"

namespace kestory {
namespace {

std::span<const uint8_t> Bytes(std::string_view data) {
  return {reinterpret_cast<const uint8_t*>(data.data()), data.size()};
}

}  // namespace

bool RenderExifThumbnail(PreviewBitmap& bitmap, std::string_view jpeg_start) {
  std::string thumbnail;
  if (!ReadExifThumbnail(Bytes(jpeg_start), thumbnail))
    return false;
  DecodedPicture picture;
  // A thumbnail that fails to decode throws; this returns false before anything is drawn.
  try {
    picture = DecodeJpegPicture(thumbnail);
  } catch (const std::exception&) {
    return false;
  }
  std::vector<std::string> lines{UiText(text::kDetectedFormat, "JPEG")};
  int32_t width = 0;
  int32_t height = 0;
  // The size comes from the full picture's frame header, not the thumbnail's, so the line is
  // skipped when that header lies beyond the fetched bytes.
  if (ReadJpegFrameSize(jpeg_start, width, height))
    lines.push_back(UiText(
        text::kImageDimensions,
        std::to_string(width) + UiText(text::kDimensionsSeparator) + std::to_string(height)));
  lines.push_back(UiText(text::kExifThumbnailCaption));
  for (std::string& line : ReadExifCaption(Bytes(jpeg_start)))
    lines.push_back(std::move(line));
  DrawScaledPicture(picture, bitmap);
  DrawCaptionColumn(bitmap, std::move(lines));
  return true;
}

}  // namespace kestory

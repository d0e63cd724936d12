#include "preview/exif_thumbnail_preview.h"

#include <exception>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "app/text_ids.h"
#include "app/texts.h"
#include "platform/big_endian.h"
#include "preview/exif_reader.h"
#include "preview/pixel_image.h"

namespace kestory {
namespace {

constexpr size_t kFirstSegment = 2;   // after the start-of-image marker FF D8
constexpr size_t kSegmentLength = 2;  // FF xx, then the 2-byte big-endian length
constexpr size_t kFrameHeight = 5;    // FF xx LL LL P, then height and width
constexpr size_t kFrameWidth = 7;
constexpr uint8_t kFrameBaseline = 0xC0;
constexpr uint8_t kFrameProgressive = 0xC2;

std::span<const uint8_t> Bytes(std::string_view data) {
  return {reinterpret_cast<const uint8_t*>(data.data()), data.size()};
}

}  // namespace

bool ReadJpegFrameSize(std::string_view data, int32_t& width, int32_t& height) {
  const std::span<const uint8_t> bytes = Bytes(data);
  size_t position = kFirstSegment;
  while (position + kFrameWidth + 2 <= bytes.size() && bytes[position] == 0xFF) {
    const uint8_t marker = bytes[position + 1];
    if (marker >= kFrameBaseline && marker <= kFrameProgressive) {
      height = platform::ReadBe16(bytes, position + kFrameHeight);
      width = platform::ReadBe16(bytes, position + kFrameWidth);
      return height != 0 && width != 0;
    }
    position += platform::ReadBe16(bytes, position + kSegmentLength) + size_t{2};
  }
  return false;
}

bool RenderExifThumbnail(PreviewBitmap& bitmap, std::string_view jpeg_start) {
  std::string thumbnail;
  if (!ReadExifThumbnail(Bytes(jpeg_start), thumbnail))
    return false;
  DecodedPicture picture;
  try {
    picture = DecodeJpegPicture(thumbnail);
  } catch (const std::exception&) {
    return false;
  }
  std::vector<std::string> lines{UiText(text::kDetectedFormat, "JPEG")};
  int32_t width = 0;
  int32_t height = 0;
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

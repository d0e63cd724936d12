/*
 * Builds the work area the picture previewers share and renders it. The renderer stored in the
 * work area captures the format name, decoder and caption choice, and on each render passes the
 * work area's data to RenderPicture. RenderPicture decodes the data, draws the scaled picture and
 * gathers caption lines. Any std::exception raised on the way ends in the "corrupted" line
 * instead. The layout is set to Picture either way before the caption column is drawn.
 */
#include "preview/picture_previewer.h"

#include <exception>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "app/text_ids.h"
#include "app/texts.h"
#include "preview/exif_reader.h"

namespace kestory {

void RenderPicture(PreviewBitmap& bitmap, std::string_view data, std::string_view format_name,
                   PictureDecoder decode, PictureCaption caption) {
  const std::string format(format_name);
  std::vector<std::string> lines;
  try {
    const DecodedPicture picture = decode(data);
    lines.push_back(UiText(text::kDetectedFormat, format));
    lines.push_back(UiText(text::kImageDimensions, std::to_string(picture.Width) +
                                                       UiText(text::kDimensionsSeparator) +
                                                       std::to_string(picture.Height)));
    DrawScaledPicture(picture, bitmap);
    if (caption == PictureCaption::WithExif) {
      const auto bytes = std::span(reinterpret_cast<const uint8_t*>(data.data()), data.size());
      for (std::string& line : ReadExifCaption(bytes))
        lines.push_back(std::move(line));
    }
  } catch (const std::exception&) {
    // Lines pushed before the throw stay: if drawing or the EXIF read fails after a good decode,
    // the format and dimension lines remain above this one.
    lines.push_back(UiText(text::kCorruptedImage, format));
  }
  // A picture that could not be decoded is shown as its caption column alone.
  bitmap.Layout = PreviewLayout::Picture;
  DrawCaptionColumn(bitmap, std::move(lines));
}

std::unique_ptr<tWorkAreaData> PictureWorkArea(std::string_view format_name, PictureDecoder decode,
                                               PictureCaption caption) {
  auto work = std::make_unique<tWorkAreaData>();
  work->Renderer = [format_name, decode, caption](PreviewBitmap& bitmap, tWorkAreaData& area) {
    RenderPicture(bitmap, area.Data, format_name, decode, caption);
  };
  return work;
}

}  // namespace kestory

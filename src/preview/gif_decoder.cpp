// The GIF decoder: the first frame of a GIF through giflib, read record by record from memory so a
// file with thousands of frames costs no more than its first one. The frame is drawn onto the
// logical screen (white where the frame does not cover it and where its pixels are transparent),
// keeping every k-th row and column of a large screen.
#include <gif_lib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "preview/pixel_image.h"

namespace kestory {
namespace {

constexpr uint32_t kWhite = 0xFFFFFFFF;
constexpr uint32_t kOpaqueBlack = 0xFF000000;

// Graphic control extension: a 4-byte block of flags, delay (2) and the transparent colour index.
constexpr int kControlBlockLength = 4;
constexpr size_t kControlFlags = 1;
constexpr size_t kControlTransparentIndex = 4;
constexpr uint8_t kHasTransparentIndex = 0x01;
constexpr int kNoTransparentIndex = -1;

// Interlaced frames deliver their rows in four passes: rows 0, 8, 16 ...; 4, 12 ...; 2, 6 ...;
// then the odd rows.
constexpr int kInterlaceStart[] = {0, 4, 2, 1};
constexpr int kInterlaceStep[] = {8, 8, 4, 2};

struct MemoryReader {
  std::string_view data;
  size_t position = 0;
};

// giflib's read callback: copies what is left of the data; a short count makes giflib fail the
// read.
int ReadFromMemory(GifFileType* gif, GifByteType* buffer, int wanted) {
  auto* reader = static_cast<MemoryReader*>(gif->UserData);
  if (wanted <= 0)
    return 0;
  const size_t count =
      std::min(static_cast<size_t>(wanted), reader->data.size() - reader->position);
  std::memcpy(buffer, reader->data.data() + reader->position, count);
  reader->position += count;
  return static_cast<int>(count);
}

std::string ErrorText(int error) {
  const char* text = GifErrorString(error);
  return text != nullptr ? text : "error " + std::to_string(error);
}

// Closes the giflib handle on every way out.
class GifHandle {
 public:
  explicit GifHandle(MemoryReader& reader) {
    int error = 0;
    gif_ = DGifOpen(&reader, ReadFromMemory, &error);
    if (gif_ == nullptr)
      throw PictureDecodeError("GIF header: " + ErrorText(error));
  }
  ~GifHandle() {
    int error = 0;
    DGifCloseFile(gif_, &error);
  }
  GifHandle(const GifHandle&) = delete;
  GifHandle& operator=(const GifHandle&) = delete;
  GifFileType* operator->() const { return gif_; }
  GifFileType* get() const { return gif_; }

 private:
  GifFileType* gif_;
};

[[noreturn]] void Fail(const GifHandle& gif, const char* what) {
  throw PictureDecodeError(std::string("GIF ") + what + ": " + ErrorText(gif->Error));
}

// Reads the extension that follows and returns the transparent colour index it sets, or the index
// given when it is not a graphic control extension.
int ReadExtension(const GifHandle& gif, int transparent_index) {
  int code = 0;
  GifByteType* block = nullptr;
  if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR)
    Fail(gif, "extension");
  if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= kControlBlockLength) {
    transparent_index = (block[kControlFlags] & kHasTransparentIndex) != 0
                            ? block[kControlTransparentIndex]
                            : kNoTransparentIndex;
  }
  // Each sub-block read consumes data, so the walk ends at the data's end at the latest.
  while (block != nullptr) {
    if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR)
      Fail(gif, "extension");
  }
  return transparent_index;
}

// The frame row that the line-th line of the frame's data holds.
int FrameRowOfLine(int line, int height, bool interlaced) {
  if (!interlaced)
    return line;
  for (int pass = 0; pass < 4; ++pass) {
    const int rows =
        height > kInterlaceStart[pass]
            ? (height - kInterlaceStart[pass] + kInterlaceStep[pass] - 1) / kInterlaceStep[pass]
            : 0;
    if (line < rows)
      return kInterlaceStart[pass] + line * kInterlaceStep[pass];
    line -= rows;
  }
  return height;  // not reached for line < height
}

// Where the kept pixels come from: every step-th row and column of the logical screen.
struct KeptGrid {
  int32_t step = 1;
  bool KeepsRow(int64_t screen_row) const { return screen_row % step == 0; }
};

KeptGrid GridFor(int32_t width, int32_t height) {
  return KeptGrid{static_cast<int32_t>(KeptPixelStep(width, height))};
}

uint32_t Colour(const GifColorType& colour) {
  return kOpaqueBlack | static_cast<uint32_t>(colour.Red) << 16 |
         static_cast<uint32_t>(colour.Green) << 8 | colour.Blue;
}

}  // namespace

DecodedPicture DecodeGifPicture(std::string_view data) {
  MemoryReader reader{data};
  GifHandle gif(reader);
  const int32_t screen_width = gif->SWidth;
  const int32_t screen_height = gif->SHeight;
  CheckPictureDimensions(screen_width, screen_height);

  int transparent_index = kNoTransparentIndex;
  for (;;) {
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif.get(), &record) == GIF_ERROR)
      Fail(gif, "record");
    if (record == EXTENSION_RECORD_TYPE) {
      transparent_index = ReadExtension(gif, transparent_index);
      continue;
    }
    if (record == IMAGE_DESC_RECORD_TYPE)
      break;
    throw PictureDecodeError("GIF without a frame");
  }
  if (DGifGetImageDesc(gif.get()) == GIF_ERROR)
    Fail(gif, "frame header");

  const GifImageDesc frame = gif->Image;
  if (frame.Width <= 0 || frame.Height <= 0)
    throw PictureDecodeError("GIF frame without pixels");
  const ColorMapObject* colour_map = frame.ColorMap != nullptr ? frame.ColorMap : gif->SColorMap;
  if (colour_map == nullptr || colour_map->Colors == nullptr)
    throw PictureDecodeError("GIF without a colour table");

  const KeptGrid grid = GridFor(screen_width, screen_height);
  DecodedPicture picture;
  picture.Width = screen_width;
  picture.Height = screen_height;
  PixelImage& kept = picture.Pixels;
  kept.Width = static_cast<int32_t>(KeptPixelCount(screen_width, grid.step));
  kept.Height = static_cast<int32_t>(KeptPixelCount(screen_height, grid.step));
  kept.Pixels.assign(static_cast<size_t>(kept.Width) * kept.Height, kWhite);

  // A frame may reach past the screen: only the lines up to the last one that lands on a kept
  // screen row are read, none when no kept column falls inside the frame, and never more than a
  // picture's worth of pixels.
  const int64_t first_column = (int64_t{frame.Left} + grid.step - 1) / grid.step * grid.step;
  const int64_t end_column = std::min<int64_t>(int64_t{frame.Left} + frame.Width, screen_width);
  int lines_needed = 0;
  for (int line = 0; line < frame.Height && first_column < end_column; ++line) {
    const int64_t screen_row =
        int64_t{frame.Top} + FrameRowOfLine(line, frame.Height, frame.Interlace);
    if (screen_row < screen_height && grid.KeepsRow(screen_row))
      lines_needed = line + 1;
  }
  if (lines_needed == 0)
    return picture;
  CheckPictureDimensions(frame.Width, lines_needed);

  std::vector<GifPixelType> line_pixels(static_cast<size_t>(frame.Width));
  for (int line = 0; line < lines_needed; ++line) {
    if (DGifGetLine(gif.get(), line_pixels.data(), frame.Width) == GIF_ERROR) {
      // Data cut inside the frame: the rows read so far are shown, the rest stays white.
      if (line == 0)
        Fail(gif, "pixels");
      break;
    }
    const int64_t screen_row =
        int64_t{frame.Top} + FrameRowOfLine(line, frame.Height, frame.Interlace);
    if (screen_row >= screen_height || !grid.KeepsRow(screen_row))
      continue;
    uint32_t* kept_row = &kept.Pixels[static_cast<size_t>(screen_row / grid.step) * kept.Width];
    for (int64_t column = first_column; column < end_column; column += grid.step) {
      const GifPixelType index = line_pixels[static_cast<size_t>(column - frame.Left)];
      if (index == transparent_index)
        continue;  // the white background shows through
      kept_row[column / grid.step] =
          index < colour_map->ColorCount ? Colour(colour_map->Colors[index]) : kOpaqueBlack;
    }
  }
  return picture;
}

}  // namespace kestory

// DecodePngPicture: libpng from memory, every pixel format expanded to 8-bit RGBA, converted to
// 0xAARRGGBB pixels. A large picture is reduced while its rows are read, keeping every k-th row and
// column, so memory stays bounded by the kept picture and one row.
//
// libpng reports errors through its error callback, which must not return: ours longjmps back into
// RunDecoder (libpng's own jump buffer). RunDecoder holds no objects with destructors; everything
// it fills lives in the PngSession of its caller, whose destructor releases the reader.
#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <png.h>

#include "preview/pixel_image.h"

namespace kestory {
namespace {

// libpng refuses a wider or taller picture before anything is allocated. Besides the pixel count
// (CheckPictureDimensions), this bounds the row buffers libpng and this decoder keep: a picture one
// row high can otherwise announce a row of hundreds of megabytes.
constexpr uint32_t kMaxPngSide = 1u << 17;
// Ancillary chunks libpng keeps in memory, and the size of one: the decoder reads none of them
// (they are discarded below), these bound what a crafted file can make libpng hold.
constexpr png_uint_32 kMaxCachedChunks = 64;
constexpr png_alloc_size_t kMaxChunkBytes = png_alloc_size_t{1} << 20;

constexpr size_t kRgbaChannels = 4;
constexpr int kAdam7Passes = 7;

struct PngSession {
  png_structp Reader = nullptr;
  png_infop Info = nullptr;
  std::string_view Data;
  size_t Position = 0;
  char Message[128] = "no memory for the reader";
  std::vector<png_byte> Row;  // one row as libpng delivers it (RGBA, 8 bits each)

  PngSession() = default;
  PngSession(const PngSession&) = delete;
  PngSession& operator=(const PngSession&) = delete;
  ~PngSession() {
    if (Reader != nullptr)
      png_destroy_read_struct(&Reader, Info != nullptr ? &Info : nullptr, nullptr);
  }
};

// The error callback: keeps the message and jumps back to RunDecoder.
void FailRead(png_structp reader, png_const_charp message) {
  auto* session = static_cast<PngSession*>(png_get_error_ptr(reader));
  std::snprintf(session->Message, sizeof(session->Message), "%s", message);
  png_longjmp(reader, 1);
}

void IgnoreWarning(png_structp /*reader*/, png_const_charp /*message*/) {}

// Reads from the bytes in memory; running past their end is an error (a truncated file).
void ReadFromMemory(png_structp reader, png_bytep target, size_t length) {
  auto* session = static_cast<PngSession*>(png_get_io_ptr(reader));
  if (length > session->Data.size() - session->Position)
    png_error(reader, "the data ends inside the picture");
  std::memcpy(target, session->Data.data() + session->Position, length);
  session->Position += length;
}

// Asks libpng for 8-bit RGBA whatever the file holds: palette to RGB, gray to RGB, low bit depths
// to 8, 16 bits to 8, transparency (tRNS) to alpha, and an opaque alpha where there is none.
void RequestRgba(png_structp reader, png_infop info) {
  png_set_expand(reader);
  png_set_scale_16(reader);
  png_set_gray_to_rgb(reader);
  png_set_add_alpha(reader, 0xFF, PNG_FILLER_AFTER);
  png_read_update_info(reader, info);
}

// Copies the kept pixels of one row as libpng delivered it: pixel i of the row stands at column
// first_column + i * column_step of the picture.
void KeepRow(const png_byte* rgba, uint32_t count, uint32_t first_column, uint32_t column_step,
             uint32_t keep_every, uint32_t width, uint32_t* target) {
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t column = first_column + i * column_step;
    if (column >= width)
      break;
    if (column % keep_every != 0)
      continue;
    const png_byte* pixel = rgba + size_t{i} * kRgbaChannels;
    target[column / keep_every] = (uint32_t{pixel[3]} << 24) | (uint32_t{pixel[0]} << 16) |
                                  (uint32_t{pixel[1]} << 8) | pixel[2];
  }
}

// Decodes the session's data into picture; false (with libpng's message in the session) on an
// error. CheckPictureDimensions may throw from here: no libpng frame is on the stack then.
bool RunDecoder(PngSession& session, DecodedPicture& picture) {
  session.Reader = png_create_read_struct(PNG_LIBPNG_VER_STRING, &session, FailRead, IgnoreWarning);
  if (session.Reader == nullptr)
    return false;
  png_structp reader = session.Reader;
  session.Info = png_create_info_struct(reader);
  if (session.Info == nullptr)
    return false;
  if (setjmp(png_jmpbuf(reader)) != 0)
    return false;

  png_set_read_fn(reader, &session, ReadFromMemory);
  png_set_user_limits(reader, kMaxPngSide, kMaxPngSide);
  png_set_chunk_cache_max(reader, kMaxCachedChunks);
  png_set_chunk_malloc_max(reader, kMaxChunkBytes);
  // Every chunk but IHDR, PLTE, tRNS, IDAT and IEND is skipped unread (text, ICC profiles ...).
  png_set_keep_unknown_chunks(reader, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  png_read_info(reader, session.Info);

  const png_uint_32 width = png_get_image_width(reader, session.Info);
  const png_uint_32 height = png_get_image_height(reader, session.Info);
  CheckPictureDimensions(width, height);
  const bool interlaced = png_get_interlace_type(reader, session.Info) == PNG_INTERLACE_ADAM7;
  RequestRgba(reader, session.Info);
  if (png_get_rowbytes(reader, session.Info) != size_t{width} * kRgbaChannels)
    png_error(reader, "unexpected row layout");

  const auto keep_every = static_cast<uint32_t>(KeptPixelStep(width, height));
  picture.Width = static_cast<int32_t>(width);
  picture.Height = static_cast<int32_t>(height);
  PixelImage& pixels = picture.Pixels;
  pixels.Width = static_cast<int32_t>(KeptPixelCount(width, keep_every));
  pixels.Height = static_cast<int32_t>(KeptPixelCount(height, keep_every));
  pixels.Pixels.assign(static_cast<size_t>(pixels.Width) * pixels.Height, 0);
  session.Row.resize(size_t{width} * kRgbaChannels);

  // Without libpng's interlace handling an interlaced picture arrives as its seven passes, each a
  // smaller picture of every n-th pixel; a plain picture is one pass of all rows and columns.
  const int passes = interlaced ? kAdam7Passes : 1;
  for (int pass = 0; pass < passes; ++pass) {
    const uint32_t rows = interlaced ? PNG_PASS_ROWS(height, pass) : height;
    const uint32_t columns = interlaced ? PNG_PASS_COLS(width, pass) : width;
    if (rows == 0 || columns == 0)
      continue;  // libpng skips an empty pass
    const uint32_t first_row = interlaced ? PNG_PASS_START_ROW(pass) : 0;
    const uint32_t row_step = interlaced ? (1u << PNG_PASS_ROW_SHIFT(pass)) : 1;
    const uint32_t first_column = interlaced ? PNG_PASS_START_COL(pass) : 0;
    const uint32_t column_step = interlaced ? (1u << PNG_PASS_COL_SHIFT(pass)) : 1;
    for (uint32_t i = 0; i < rows; ++i) {
      png_read_row(reader, session.Row.data(), nullptr);
      const uint32_t row = first_row + i * row_step;
      if (row >= height || row % keep_every != 0)
        continue;
      uint32_t* target = pixels.Pixels.data() + size_t{row / keep_every} * pixels.Width;
      KeepRow(session.Row.data(), columns, first_column, column_step, keep_every, width, target);
    }
  }
  return true;
}

}  // namespace

DecodedPicture DecodePngPicture(std::string_view data) {
  PngSession session;
  session.Data = data;
  DecodedPicture picture;
  if (!RunDecoder(session, picture))
    throw PictureDecodeError(std::string("PNG: ") + session.Message);
  return picture;
}

}  // namespace kestory

// A JPEG too large to preview shown by the thumbnail its camera stored in the EXIF block: the
// block lies at the file's start, so only the first bytes are fetched.
#pragma once

#include <cstdint>
#include <string_view>

#include "preview/preview_bitmap.h"

namespace kestory {

// How much of a large JPEG's start is fetched to find its EXIF block (an APP1 segment holds at
// most 64 KiB and follows at most a JFIF segment).
constexpr int64_t kExifThumbnailFetchBytes = 131072;
// The data routines copy a file whole: a larger "JPEG" is not read for its thumbnail.
constexpr int64_t kExifThumbnailFileLimit = 64 * 1024 * 1024;

// Draws the EXIF thumbnail of a JPEG's first bytes with the caption column: the format, the
// picture's own dimensions when its frame header is among the bytes, a line saying the thumbnail
// stands in for the picture, and the EXIF lines. False (nothing drawn) when there is no thumbnail.
bool RenderExifThumbnail(PreviewBitmap& bitmap, std::string_view jpeg_start);

}  // namespace kestory

// The BMP decoder, our own: the file header, then an OS/2 core header (12 bytes) or a Windows info
// header (40 bytes, or its longer forms of 52, 56, 108 and 124 bytes), the palette or the colour
// masks, and the pixel rows: 1, 4 and 8 bits per pixel through the palette, 16 and 32 bits through
// colour masks, 24 bits as blue, green, red; RLE8 and RLE4 run-length data. Rows are stored bottom
// up unless the height is negative, each padded to 4 bytes. Only every k-th row and column of a
// large picture is read, so memory and time follow the kept size. Pixel data cut short leaves the
// rows it no longer holds white.
#include <algorithm>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "platform/little_endian.h"
#include "preview/pixel_image.h"

namespace kestory {
namespace {

using platform::ReadLe16;
using platform::ReadLe32;
using platform::ReadLe8;

// File header (BITMAPFILEHEADER, 14 bytes).
constexpr size_t kFileHeaderBytes = 14;
constexpr size_t kBmpPixelOffset = 10;
// The info header follows; its first field is its own size.
constexpr size_t kInfoHeaderStart = kFileHeaderBytes;
constexpr size_t kInfoHeaderSize = 14;

// OS/2 BITMAPCOREHEADER: unsigned 16-bit width and height, palette entries of 3 bytes.
constexpr uint32_t kCoreHeaderBytes = 12;
constexpr size_t kCoreWidth = 18;
constexpr size_t kCoreHeight = 20;
constexpr size_t kCoreBitCount = 24;
constexpr size_t kCorePaletteEntryBytes = 3;

// BITMAPINFOHEADER and its V2, V3, V4 and V5 forms: signed 32-bit width and height.
constexpr uint32_t kInfoHeaderBytes = 40;
constexpr uint32_t kInfoHeaderV2Bytes = 52;  // adds the red, green and blue masks
constexpr uint32_t kInfoHeaderV3Bytes = 56;  // adds the alpha mask
constexpr uint32_t kInfoHeaderV4Bytes = 108;
constexpr uint32_t kInfoHeaderV5Bytes = 124;
constexpr size_t kInfoWidth = 18;
constexpr size_t kInfoHeight = 22;
constexpr size_t kInfoBitCount = 28;
constexpr size_t kInfoCompression = 30;
constexpr size_t kInfoColoursUsed = 46;
constexpr size_t kInfoPaletteEntryBytes = 4;
// Colour masks: inside the longer headers, or right after a 40-byte header (same offsets).
constexpr size_t kRedMask = 54;
constexpr size_t kGreenMask = 58;
constexpr size_t kBlueMask = 62;
constexpr size_t kAlphaMask = 66;
constexpr size_t kMaskBytes = 4;

// Compression codes.
constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiRle8 = 1;
constexpr uint32_t kBiRle4 = 2;
constexpr uint32_t kBiBitfields = 3;
constexpr uint32_t kBiAlphaBitfields = 6;

// Run-length escapes (a zero count followed by one of these).
constexpr uint8_t kRleEndOfLine = 0;
constexpr uint8_t kRleEndOfBitmap = 1;
constexpr uint8_t kRleDelta = 2;

constexpr uint32_t kWhite = 0xFFFFFFFF;
constexpr uint32_t kOpaqueBlack = 0xFF000000;
constexpr int32_t kMaxPaletteBits = 8;

// One colour channel of a masked pixel, brought to 8 bits.
class MaskChannel {
 public:
  MaskChannel() = default;
  explicit MaskChannel(uint32_t mask) : mask_(mask) {
    if (mask_ == 0)
      return;
    while (((mask_ >> shift_) & 1) == 0)
      ++shift_;
    maximum_ = mask_ >> shift_;
  }
  bool Present() const { return mask_ != 0; }
  uint32_t Value(uint32_t pixel) const {
    if (maximum_ == 0)
      return 0;
    const uint64_t value = (pixel & mask_) >> shift_;
    return static_cast<uint32_t>((value * 255 + maximum_ / 2) / maximum_);
  }

 private:
  uint32_t mask_ = 0;
  int shift_ = 0;
  uint32_t maximum_ = 0;
};

struct ColourMasks {
  MaskChannel red, green, blue, alpha;
};

// What the headers say.
struct BmpLayout {
  int64_t width = 0;
  int64_t height = 0;  // always positive here
  bool top_down = false;
  uint32_t bits_per_pixel = 0;
  uint32_t compression = kBiRgb;
  std::vector<uint32_t> palette;  // opaque colours
  ColourMasks masks;
  size_t pixel_offset = 0;
};

bool IsInfoHeaderSize(uint32_t size) {
  return size == kInfoHeaderBytes || size == kInfoHeaderV2Bytes || size == kInfoHeaderV3Bytes ||
         size == kInfoHeaderV4Bytes || size == kInfoHeaderV5Bytes;
}

bool ValidDepth(uint32_t bits, uint32_t compression) {
  switch (compression) {
    case kBiRgb:
      return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
    case kBiRle8:
      return bits == 8;
    case kBiRle4:
      return bits == 4;
    case kBiBitfields:
    case kBiAlphaBitfields:
      return bits == 16 || bits == 32;
    default:
      return false;  // JPEG and PNG inside a BMP, Huffman and RLE24 are not read
  }
}

ColourMasks MasksFor(std::span<const uint8_t> bytes, uint32_t header_size, uint32_t bits,
                     uint32_t compression) {
  ColourMasks masks;
  if (compression == kBiBitfields || compression == kBiAlphaBitfields) {
    masks.red = MaskChannel(ReadLe32(bytes, kRedMask));
    masks.green = MaskChannel(ReadLe32(bytes, kGreenMask));
    masks.blue = MaskChannel(ReadLe32(bytes, kBlueMask));
    if (compression == kBiAlphaBitfields || header_size >= kInfoHeaderV3Bytes)
      masks.alpha = MaskChannel(ReadLe32(bytes, kAlphaMask));
  } else if (bits == 16) {  // 5-5-5
    masks.red = MaskChannel(0x7C00);
    masks.green = MaskChannel(0x03E0);
    masks.blue = MaskChannel(0x001F);
  } else if (bits == 32) {
    masks.red = MaskChannel(0x00FF0000);
    masks.green = MaskChannel(0x0000FF00);
    masks.blue = MaskChannel(0x000000FF);
  }
  return masks;
}

uint32_t Opaque(uint32_t red, uint32_t green, uint32_t blue) {
  return kOpaqueBlack | red << 16 | green << 8 | blue;
}

BmpLayout ReadLayout(std::span<const uint8_t> bytes) {
  if (bytes.size() < kFileHeaderBytes + sizeof(uint32_t) || bytes[0] != 'B' || bytes[1] != 'M')
    throw PictureDecodeError("not a BMP file");
  const uint32_t header_size = ReadLe32(bytes, kInfoHeaderSize);
  const bool core = header_size == kCoreHeaderBytes;
  if (!core && !IsInfoHeaderSize(header_size))
    throw PictureDecodeError("BMP header of an unknown size");
  if (bytes.size() < kInfoHeaderStart + header_size)
    throw PictureDecodeError("BMP header cut short");

  BmpLayout layout;
  int64_t signed_height = 0;
  size_t palette_start = kInfoHeaderStart + header_size;
  size_t entry_bytes = kInfoPaletteEntryBytes;
  uint32_t colours_used = 0;
  if (core) {
    layout.width = ReadLe16(bytes, kCoreWidth);
    signed_height = ReadLe16(bytes, kCoreHeight);
    layout.bits_per_pixel = ReadLe16(bytes, kCoreBitCount);
    entry_bytes = kCorePaletteEntryBytes;
    if (layout.bits_per_pixel != 1 && layout.bits_per_pixel != 4 && layout.bits_per_pixel != 8 &&
        layout.bits_per_pixel != 24)
      throw PictureDecodeError("BMP colour depth not supported");
  } else {
    layout.width = static_cast<int32_t>(ReadLe32(bytes, kInfoWidth));
    signed_height = static_cast<int32_t>(ReadLe32(bytes, kInfoHeight));
    layout.bits_per_pixel = ReadLe16(bytes, kInfoBitCount);
    layout.compression = ReadLe32(bytes, kInfoCompression);
    colours_used = ReadLe32(bytes, kInfoColoursUsed);
    if (!ValidDepth(layout.bits_per_pixel, layout.compression))
      throw PictureDecodeError("BMP colour depth or compression not supported");
    if (header_size == kInfoHeaderBytes && layout.compression == kBiBitfields)
      palette_start += 3 * kMaskBytes;
    if (header_size == kInfoHeaderBytes && layout.compression == kBiAlphaBitfields)
      palette_start += 4 * kMaskBytes;
    if (palette_start > bytes.size())
      throw PictureDecodeError("BMP colour masks cut short");
  }
  layout.top_down = signed_height < 0;
  layout.height = signed_height < 0 ? -signed_height : signed_height;
  CheckPictureDimensions(layout.width, layout.height);
  layout.masks = MasksFor(bytes, header_size, layout.bits_per_pixel, layout.compression);

  // The palette runs up to the pixel data, at most 2^bits entries (fewer when the header says so).
  const size_t declared_offset = ReadLe32(bytes, kBmpPixelOffset);
  size_t entries = 0;
  if (layout.bits_per_pixel <= kMaxPaletteBits) {
    entries = size_t{1} << layout.bits_per_pixel;
    if (colours_used != 0)
      entries = std::min<size_t>(entries, colours_used);
    if (declared_offset >= palette_start)
      entries = std::min(entries, (declared_offset - palette_start) / entry_bytes);
    if (entries > (bytes.size() - palette_start) / entry_bytes)
      throw PictureDecodeError("BMP palette cut short");
    for (size_t i = 0; i < entries; ++i) {
      const size_t at = palette_start + i * entry_bytes;
      layout.palette.push_back(
          Opaque(ReadLe8(bytes, at + 2), ReadLe8(bytes, at + 1), ReadLe8(bytes, at)));
    }
  }
  // An offset that points into the headers is not believed: the pixels then follow the palette.
  layout.pixel_offset =
      declared_offset >= palette_start ? declared_offset : palette_start + entries * entry_bytes;
  if (layout.pixel_offset >= bytes.size())
    throw PictureDecodeError("BMP without pixel data");
  return layout;
}

// The kept picture: every step-th row and column of the full one.
class KeptPixels {
 public:
  KeptPixels(const BmpLayout& layout, PixelImage& image) : layout_(layout), image_(image) {
    step_ = KeptPixelStep(layout.width, layout.height);
    image_.Width = static_cast<int32_t>(KeptPixelCount(layout.width, step_));
    image_.Height = static_cast<int32_t>(KeptPixelCount(layout.height, step_));
    image_.Pixels.assign(static_cast<size_t>(image_.Width) * image_.Height, kWhite);
  }
  int64_t Step() const { return step_; }
  // The picture row that a row of the file (counted in storage order) shows.
  int64_t PictureRow(int64_t file_row) const {
    return layout_.top_down ? file_row : layout_.height - 1 - file_row;
  }
  bool KeepsFileRow(int64_t file_row) const {
    return file_row >= 0 && file_row < layout_.height && PictureRow(file_row) % step_ == 0;
  }
  // The first kept column at or after x.
  int64_t FirstKeptColumn(int64_t x) const { return (x + step_ - 1) / step_ * step_; }
  uint32_t* Row(int64_t file_row) {
    return &image_.Pixels[static_cast<size_t>(PictureRow(file_row) / step_) * image_.Width];
  }

 private:
  const BmpLayout& layout_;
  PixelImage& image_;
  int64_t step_ = 1;
};

// Reads the colour of pixels from uncompressed rows and keeps track of alpha.
class PixelReader {
 public:
  PixelReader(std::span<const uint8_t> bytes, const BmpLayout& layout)
      : bytes_(bytes), layout_(layout) {}
  uint32_t Indexed(uint32_t index) const {
    return index < layout_.palette.size() ? layout_.palette[index] : kOpaqueBlack;
  }
  // The pixel at column x of the row starting at row_start; false when the data ends before it.
  bool Read(uint64_t row_start, int64_t x, uint32_t& colour) {
    const uint32_t bits = layout_.bits_per_pixel;
    const uint64_t first_bit = static_cast<uint64_t>(x) * bits;
    const uint64_t at = row_start + first_bit / 8;
    const uint64_t byte_count = bits < 8 ? 1 : bits / 8;
    if (at >= bytes_.size() || byte_count > bytes_.size() - at)
      return false;
    const size_t offset = static_cast<size_t>(at);
    switch (bits) {
      case 1:
      case 4: {
        const uint32_t shift = 8 - bits - static_cast<uint32_t>(first_bit % 8);
        colour = Indexed((bytes_[offset] >> shift) & ((1u << bits) - 1));
        return true;
      }
      case 8:
        colour = Indexed(bytes_[offset]);
        return true;
      case 24:
        colour = Opaque(bytes_[offset + 2], bytes_[offset + 1], bytes_[offset]);
        return true;
      default:
        colour = Masked(bits == 16 ? ReadLe16(bytes_, offset) : ReadLe32(bytes_, offset));
        return true;
    }
  }
  // A picture with an alpha channel whose alpha is everywhere 0 was written by a program that
  // leaves the channel unused: it is shown opaque.
  bool SawAlpha() const { return saw_alpha_; }

 private:
  uint32_t Masked(uint32_t pixel) {
    const ColourMasks& masks = layout_.masks;
    uint32_t alpha = 0xFF;
    if (masks.alpha.Present()) {
      alpha = masks.alpha.Value(pixel);
      saw_alpha_ = saw_alpha_ || alpha != 0;
    }
    return alpha << 24 | masks.red.Value(pixel) << 16 | masks.green.Value(pixel) << 8 |
           masks.blue.Value(pixel);
  }

  std::span<const uint8_t> bytes_;
  const BmpLayout& layout_;
  bool saw_alpha_ = false;
};

void ReadUncompressed(std::span<const uint8_t> bytes, const BmpLayout& layout, KeptPixels& kept,
                      PixelReader& reader) {
  const uint64_t row_bits = static_cast<uint64_t>(layout.width) * layout.bits_per_pixel;
  const uint64_t stride = (row_bits + 31) / 32 * 4;
  const uint64_t row_bytes = (row_bits + 7) / 8;
  const uint64_t available = bytes.size() - layout.pixel_offset;
  if (available < row_bytes)
    throw PictureDecodeError("BMP pixel data shorter than a row");
  for (int64_t file_row = 0; file_row < layout.height; ++file_row) {
    const uint64_t row_start = layout.pixel_offset + static_cast<uint64_t>(file_row) * stride;
    if (row_start >= bytes.size())
      break;  // the data ends here: the rows not read stay white
    if (!kept.KeepsFileRow(file_row))
      continue;
    uint32_t* row = kept.Row(file_row);
    for (int64_t x = 0; x < layout.width; x += kept.Step()) {
      if (!reader.Read(row_start, x, row[x / kept.Step()]))
        break;
    }
  }
}

// RLE8 and RLE4: runs of one index (RLE4: two alternating indices), absolute runs padded to a
// 16-bit boundary, and escapes for the end of a row, the end of the picture and a jump ahead.
void ReadRunLength(std::span<const uint8_t> bytes, const BmpLayout& layout, KeptPixels& kept,
                   const PixelReader& reader) {
  const bool four_bit = layout.compression == kBiRle4;
  const int64_t step = kept.Step();
  int64_t x = 0;
  int64_t file_row = 0;
  // Sets the pixels x .. x + count - 1 of the current row that are kept; index_of(n) gives the
  // colour index of the run's n-th pixel.
  auto put_run = [&](int64_t count, auto index_of) {
    if (!kept.KeepsFileRow(file_row))
      return;
    uint32_t* row = kept.Row(file_row);
    const int64_t end = std::min(x + count, layout.width);
    for (int64_t column = kept.FirstKeptColumn(x); column < end; column += step)
      row[column / step] = reader.Indexed(index_of(column - x));
  };
  size_t position = layout.pixel_offset;
  while (file_row < layout.height && bytes.size() - position >= 2) {
    const uint8_t count = bytes[position];
    const uint8_t value = bytes[position + 1];
    position += 2;
    if (count > 0) {
      put_run(count, [&](int64_t n) -> uint32_t {
        return four_bit ? ((n % 2 == 0) ? value >> 4 : value & 0x0F) : value;
      });
      x += count;
      continue;
    }
    if (value == kRleEndOfLine) {
      x = 0;
      ++file_row;
    } else if (value == kRleEndOfBitmap) {
      break;
    } else if (value == kRleDelta) {
      if (bytes.size() - position < 2)
        break;
      x += bytes[position];
      file_row += bytes[position + 1];
      position += 2;
    } else {
      // Absolute run of value pixels; only the bytes the data holds are used.
      const size_t run_bytes = four_bit ? (value + 1u) / 2 : value;
      const size_t padded = run_bytes + run_bytes % 2;
      const size_t present = std::min(run_bytes, bytes.size() - position);
      const int64_t pixels =
          four_bit ? std::min<int64_t>(value, 2 * int64_t(present)) : static_cast<int64_t>(present);
      const size_t start = position;
      put_run(pixels, [&](int64_t n) -> uint32_t {
        const uint8_t byte = bytes[start + static_cast<size_t>(four_bit ? n / 2 : n)];
        return four_bit ? ((n % 2 == 0) ? byte >> 4 : byte & 0x0F) : byte;
      });
      x += value;
      position += std::min(padded, bytes.size() - position);
    }
  }
}

// Lays pixels with partial alpha over a white background.
void OverWhite(PixelImage& image) {
  for (uint32_t& pixel : image.Pixels) {
    const uint32_t alpha = pixel >> 24;
    auto blend = [alpha](uint32_t channel) {
      return (channel * alpha + 255 * (255 - alpha)) / 255;
    };
    pixel = Opaque(blend((pixel >> 16) & 0xFF), blend((pixel >> 8) & 0xFF), blend(pixel & 0xFF));
  }
}

void MakeOpaque(PixelImage& image) {
  for (uint32_t& pixel : image.Pixels)
    pixel |= kOpaqueBlack;
}

}  // namespace

DecodedPicture DecodeBmpPicture(std::string_view data) {
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(data.data()), data.size());
  const BmpLayout layout = ReadLayout(bytes);
  DecodedPicture picture;
  picture.Width = static_cast<int32_t>(layout.width);
  picture.Height = static_cast<int32_t>(layout.height);
  KeptPixels kept(layout, picture.Pixels);
  PixelReader reader(bytes, layout);
  if (layout.compression == kBiRle8 || layout.compression == kBiRle4)
    ReadRunLength(bytes, layout, kept, reader);
  else
    ReadUncompressed(bytes, layout, kept, reader);
  if (layout.masks.alpha.Present()) {
    if (reader.SawAlpha())
      OverWhite(picture.Pixels);
    else
      MakeOpaque(picture.Pixels);
  }
  return picture;
}

}  // namespace kestory

// The GIF and BMP decoders and probes. Pictures come from ImageMagick in a temporary folder, and
// ImageMagick's own reading of each file (flattened onto white) is the reference every decoded
// pixel is compared with. Hand-made files cover what the tool does not write (RLE4, top-down rows,
// 16- and 32-bit BI_RGB) and hostile headers: pictures announcing billions of pixels, offsets and
// counts outside the data, data cut short.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "preview/pixel_image.h"
#include "preview/preview_registry.h"
#include "support/picture_reference.h"
#include "support/recording_front_end.h"
#include "support/shell_command.h"

namespace kestory {
namespace {

using testing::Quoted;
using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFileBytes;

// Runs "convert <arguments><file>" and returns the file's bytes; the arguments end with the
// output format ("BMP3:").
std::string MadeByConvert(const TempDir& folder, const std::string& name,
                          const std::string& arguments) {
  // The quoted path goes straight after the arguments, which end in a format prefix such as
  // "BMP3:", so prefix and path form a single output name. The tool's error output is thrown away.
  const std::string path = folder.File(name);
  const std::string command = "convert " + arguments + Quoted(path) + " 2>/dev/null";
  // A failed run gives an empty string, which the callers' size or emptiness assertions then stop
  // on.
  if (std::system(command.c_str()) != 0)
    return {};
  return ReadFileBytes(path);
}

// ImageMagick's reading of a picture file (its first frame, on its page, over white).
PixelImage Reference(const TempDir& folder, const std::string& bytes) {
  // Forwards to the shared reference reader, so every test here compares against the same
  // rendering: first frame, placed on its page, flattened onto white.
  return testing::ImageMagickReading(folder, bytes);
}

// Number of pixels that differ by more than tolerance in a channel (the reference's rounding
// of 4- and 5-bit channels and of alpha may differ from ours by up to one step).
int DifferentPixels(const PixelImage& decoded, const PixelImage& reference, int tolerance) {
  // Counts pixels, not channels, and walks the reference's size, so callers assert that both sizes
  // agree first. For example, with tolerance 4 a channel of 0x80 against 0x85 differs by 5 and
  // counts its pixel once, however many other channels also differ.
  int different = 0;
  for (int32_t y = 0; y < reference.Height; ++y) {
    for (int32_t x = 0; x < reference.Width; ++x) {
      const uint32_t a = decoded.At(x, y);
      const uint32_t b = reference.At(x, y);
      // Shifts 0, 8, 16 and 24 visit the four 8-bit channels of a packed pixel, alpha included
      // (the top byte, as kRed = 0xFFFF0000 shows). The break stops at the first channel out of
      // range.
      for (int shift = 0; shift < 32; shift += 8) {
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance) {
          ++different;
          break;
        }
      }
    }
  }
  return different;
}

// Reads a little-endian 32-bit field. Each char goes through uint8_t before widening so that bytes
// of 0x80 and above are not sign-extended. The four bytes 28 00 00 00 give 40.
uint32_t Le32(const std::string& bytes, size_t at) {
  return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
         uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
}
// Writes the low width bytes of value, least significant first, and first pads the string with
// zeros when the field lies past its end. This is how HandMadeBmp fills a header by offset,
// starting from a two-byte string. For example, writing 2 bytes at 26 into a 22-byte string grows
// it to 28.
void PutLe(std::string& bytes, size_t at, uint32_t value, size_t width) {
  if (bytes.size() < at + width)
    bytes.resize(at + width, '\0');
  for (size_t i = 0; i < width; ++i)
    bytes[at + i] = static_cast<char>(value >> (8 * i));
}

// A picture whose corners differ, so rows or columns read in the wrong order show.
const std::string kCorners =
    "-size 31x20 xc:red -fill blue -draw 'rectangle 0,0 9,4' -fill lime "
    "-draw 'rectangle 20,15 25,19'";
// Many colours, so it needs 8-bit palettes or true colour.
const std::string kGradient = "-size 31x20 gradient:red-blue";
// Only two colours, so it fits a 1-bit palette.
const std::string kTwoColours = "-size 31x20 xc:red -fill blue -draw 'rectangle 0,0 9,4'";
// kCorners with a half-transparent blue band across rows 10 to 12, for the depths that carry
// alpha.
const std::string kHalfTransparent =
    kCorners + " -fill 'rgba(0,0,255,0.5)' -draw 'rectangle 0,10 30,12'";

// ---- BMP ----------------------------------------------------------------------------------------

struct MadeBmp {
  // Case name shown by SCOPED_TRACE.
  const char* what;
  std::string arguments;  // convert arguments, the output file's format prefix included
  // Expected value at offset 14: 12 for the core header, 40 for the Windows 3 header, 124 for V5.
  uint32_t header_size;
  // Expected bit count, read at offset 24 in core headers and at 28 otherwise.
  uint16_t bits;
  // Expected compression field: 0 is BI_RGB, 1 is RLE8, 3 is bit-field masks.
  uint32_t compression;
  // Largest per-channel difference allowed against the reference.
  int tolerance = 0;
};

TEST(BmpDecoder, EveryDepthAndHeaderMatchesImageMagick) {
  // Without convert the test returns early and checks nothing.
  if (!testing::NeedTools("convert"))
    return;
  TempDir folder;
  // The tolerances follow the channel depth. For example, 17 is 255 / 15, one step of a 4-bit
  // channel once it is scaled to 8 bits.
  const MadeBmp cases[] = {
      {"1 bpp palette", kTwoColours + " -type palette BMP3:", 40, 1, 0},
      {"4 bpp palette", kCorners + " -type palette BMP3:", 40, 4, 0},
      {"8 bpp palette", kGradient + " -type palette -compress none BMP3:", 40, 8, 0},
      {"RLE8", kGradient + " -type palette -compress RLE BMP3:", 40, 8, 1},
      {"24 bpp", kGradient + " -type truecolor BMP3:", 40, 24, 0},
      {"24 bpp, V5 header", kGradient + " -type truecolor BMP:", 124, 24, 0},
      {"OS/2 core header, 24 bpp", kGradient + " BMP2:", 12, 24, 0},
      {"OS/2 core header, 1 bpp", kTwoColours + " -type palette BMP2:", 12, 1, 0},
      {"16 bpp 5-5-5 masks", kGradient + " -define bmp:subtype=RGB555 BMP:", 124, 16, 3, 4},
      {"16 bpp 5-6-5 masks", kGradient + " -define bmp:subtype=RGB565 BMP:", 124, 16, 3, 4},
      {"16 bpp 4-4-4-4 with alpha", kHalfTransparent + " -define bmp:subtype=ARGB4444 BMP:", 124,
       16, 3, 17},
      {"32 bpp with alpha", kHalfTransparent + " BMP:", 124, 32, 3, 1},
  };
  for (const MadeBmp& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case reuses the same file name, so each run of convert overwrites the previous file.
    const std::string bmp = MadeByConvert(folder, "picture.bmp", c.arguments);
    // 54 bytes is the 14-byte file header plus a 40-byte info header. A shorter result could not
    // hold the fields checked next.
    ASSERT_GT(bmp.size(), 54u);
    // The tool wrote what the case is about.
    ASSERT_EQ(Le32(bmp, 14), c.header_size);
    // Core headers hold 16-bit width, height and planes, so their bit count sits at 24. The larger
    // headers use 32-bit width and height, which moves it to 28.
    ASSERT_EQ(uint8_t(bmp[c.header_size == 12 ? 24 : 28]), c.bits);
    // Core headers have no compression field, so it counts as 0.
    const uint32_t compression = c.header_size == 12 ? 0 : Le32(bmp, 30);
    ASSERT_EQ(compression, c.compression);
    const PixelImage reference = Reference(folder, bmp);
    // Checked before the pixel comparison, which walks the reference's size.
    ASSERT_EQ(reference.Width, 31);
    // DecodedPicture holds both the announced size (Width, Height) and the kept pixels. At 31 x 20
    // no reduction happens, so all four values must be equal.
    const DecodedPicture picture = DecodeBmpPicture(bmp);
    EXPECT_EQ(picture.Width, 31);
    EXPECT_EQ(picture.Height, 20);
    ASSERT_EQ(picture.Pixels.Width, 31);
    ASSERT_EQ(picture.Pixels.Height, 20);
    EXPECT_EQ(DifferentPixels(picture.Pixels, reference, c.tolerance), 0);
  }
}

// Turns an uncompressed bottom-up BMP into the same picture stored top-down.
std::string TopDown(const std::string& bmp) {
  // Reads width, height, bit count and pixel offset from the 40-byte-header fields. Rows are
  // padded to whole 4-byte words: 31 pixels at 24 bits are 744 bits, giving (744 + 31) / 32 * 4 =
  // 96 bytes, and at 4 bits they take 16 bytes.
  const int32_t width = static_cast<int32_t>(Le32(bmp, 18));
  const int32_t height = static_cast<int32_t>(Le32(bmp, 22));
  const uint32_t bits = uint8_t(bmp[28]);
  const size_t offset = Le32(bmp, 10);
  const size_t stride = (size_t(width) * bits + 31) / 32 * 4;
  // Headers and palette are copied unchanged, so only the height's sign and the row order differ.
  std::string flipped = bmp.substr(0, offset);
  // A negative height marks rows stored from top to bottom.
  PutLe(flipped, 22, static_cast<uint32_t>(-height), 4);
  // The last stored row is the picture's top in a bottom-up file, so appending from the last row
  // to the first reverses the order.
  for (int32_t row = height - 1; row >= 0; --row)
    flipped += bmp.substr(offset + size_t(row) * stride, stride);
  return flipped;
}

// A V5-header BMP with its header cut to the V4 form (108 bytes: no colour profile fields).
std::string V4Header(const std::string& bmp) {
  // A V4 header is 108 bytes and a V5 header 124, so the 16 bytes that follow the first 14 + 108
  // are dropped.
  constexpr size_t kV4End = 14 + 108;
  constexpr size_t kV5Extra = 16;
  std::string v4 = bmp.substr(0, kV4End) + bmp.substr(kV4End + kV5Extra);
  PutLe(v4, 14, 108, 4);
  // Everything before the pixels shrank by 16 bytes, so the pixel offset moves back by the same
  // amount.
  PutLe(v4, 10, Le32(bmp, 10) - kV5Extra, 4);
  return v4;
}

// A V5-header BMP with colour masks rewritten in the Windows 3 form: a 40-byte header followed by
// the red, green and blue masks.
std::string InfoHeaderWithMasks(const std::string& bmp) {
  // In a V5 header the red, green and blue masks are its bytes 40 to 51, which is file offsets 54
  // to 65. That is exactly where the older form puts them after its 40-byte header, so the first
  // 66 bytes are kept as they are and the pixels follow directly.
  constexpr size_t kMasksStart = 14 + 40;
  constexpr size_t kMasksBytes = 12;
  std::string old_form = bmp.substr(0, kMasksStart + kMasksBytes) + bmp.substr(Le32(bmp, 10));
  PutLe(old_form, 14, 40, 4);
  // The pixels now start right after the 12 mask bytes, at 66. The compression field keeps its
  // masks value.
  PutLe(old_form, 10, kMasksStart + kMasksBytes, 4);
  return old_form;
}

// The same file with its compression field set to BI_RGB (its masks then no longer count).
std::string PlainRgb(std::string bmp) {
  // Offset 30 is the compression field. Zeroing it leaves the mask bytes in place, so the decoder
  // must ignore them and use the BI_RGB layouts.
  PutLe(bmp, 30, 0, 4);
  return bmp;
}

TEST(BmpDecoder, LayoutsTheToolDoesNotWrite) {
  if (!testing::NeedTools("convert"))
    return;
  TempDir folder;
  const std::string truecolor = MadeByConvert(folder, "t.bmp", kCorners + " -type truecolor BMP3:");
  const std::string four_bit = MadeByConvert(folder, "p.bmp", kCorners + " -type palette BMP3:");
  const std::string rgb555 =
      MadeByConvert(folder, "s.bmp", kGradient + " -define bmp:subtype=RGB555 BMP:");
  const std::string rgb565 =
      MadeByConvert(folder, "m.bmp", kGradient + " -define bmp:subtype=RGB565 BMP:");
  // An opaque picture with an alpha channel: 32 bpp, every alpha 0xFF.
  const std::string argb = MadeByConvert(folder, "a.bmp", kCorners + " -alpha on BMP:");
  // These six files feed the rewritten layouts below, and each original is also the reference its
  // rewrite must match.
  const std::string with_alpha = MadeByConvert(folder, "w.bmp", kHalfTransparent + " BMP:");
  ASSERT_FALSE(truecolor.empty() || four_bit.empty() || rgb555.empty() || rgb565.empty() ||
               argb.empty() || with_alpha.empty());
  // Confirms that the tool wrote 32 bits, so the BI_RGB case really has a fourth byte to ignore.
  ASSERT_EQ(uint8_t(argb[28]), 32);
  struct Case {
    const char* what;
    std::string bmp;
    std::string same_as;
    int tolerance;
  };
  // Each rewritten file must decode to the same pixels as the untouched one, whose reference image
  // is the expectation.
  const Case cases[] = {
      {"top-down 24 bpp", TopDown(truecolor), truecolor, 0},
      {"V4 header, 32 bpp with alpha", V4Header(with_alpha), with_alpha, 1},
      {"top-down 4 bpp", TopDown(four_bit), four_bit, 0},
      {"16 bpp BI_RGB is 5-5-5", PlainRgb(rgb555), rgb555, 4},
      {"40-byte header with 5-6-5 masks after it", InfoHeaderWithMasks(rgb565), rgb565, 4},
      {"32 bpp BI_RGB ignores the fourth byte", PlainRgb(argb), argb, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const PixelImage reference = Reference(folder, c.same_as);
    const DecodedPicture picture = DecodeBmpPicture(c.bmp);
    ASSERT_EQ(picture.Pixels.Width, reference.Width);
    ASSERT_EQ(picture.Pixels.Height, reference.Height);
    EXPECT_EQ(DifferentPixels(picture.Pixels, reference, c.tolerance), 0);
  }
}

// A 40-byte-header BMP with the given palette and pixel bytes.
std::string HandMadeBmp(int32_t width, int32_t height, uint16_t bits, uint32_t compression,
                        const std::vector<uint32_t>& palette, const std::string& pixels) {
  // Fills fields by offset: size 40 at 14, width at 18, height at 22, planes at 26, bit count at
  // 28, compression at 30 and colours used at 46. The fields left unwritten stay zero because
  // PutLe pads with zeros.
  std::string bmp = "BM";
  PutLe(bmp, 14, 40, 4);
  PutLe(bmp, 18, static_cast<uint32_t>(width), 4);
  PutLe(bmp, 22, static_cast<uint32_t>(height), 4);
  PutLe(bmp, 26, 1, 2);
  PutLe(bmp, 28, bits, 2);
  PutLe(bmp, 30, compression, 4);
  PutLe(bmp, 46, static_cast<uint32_t>(palette.size()), 4);
  // Pads through offset 53, the end of the 40-byte header, so the palette starts at 54.
  bmp.resize(54, '\0');
  // Each colour is stored as four little-endian bytes, which puts 0xFF0000 on disk as blue, green,
  // red, reserved = 00 00 FF 00, the order BMP palettes use.
  for (uint32_t colour : palette)
    PutLe(bmp, bmp.size(), colour, 4);
  // With kPalette the pixel offset is 54 + 4 * 4 = 70.
  PutLe(bmp, 10, static_cast<uint32_t>(bmp.size()), 4);
  bmp += pixels;
  // The total size is written last, once the pixels are appended.
  PutLe(bmp, 2, static_cast<uint32_t>(bmp.size()), 4);
  return bmp;
}

// Decoded pixels are packed as alpha, red, green, blue from the top byte down, and these constants
// are compared with them directly.
constexpr uint32_t kRed = 0xFFFF0000;
constexpr uint32_t kBlue = 0xFF0000FF;
constexpr uint32_t kGreen = 0xFF00FF00;
constexpr uint32_t kWhite = 0xFFFFFFFF;
constexpr uint32_t kBlack = 0xFF000000;
// Written by HandMadeBmp as palette entries: index 0 black, 1 red, 2 blue, 3 green. The missing
// alpha byte is the palette's reserved byte.
const std::vector<uint32_t> kPalette = {0x000000, 0xFF0000, 0x0000FF, 0x00FF00};

std::vector<uint32_t> Row(const PixelImage& image, int32_t y) {
  // Pixels is row-major with Width entries per row, so row y spans [y * Width, (y + 1) * Width).
  return std::vector<uint32_t>(image.Pixels.begin() + y * image.Width,
                               image.Pixels.begin() + (y + 1) * image.Width);
}

TEST(BmpDecoder, RunLengthData) {
  struct Case {
    const char* what;
    uint16_t bits;
    uint32_t compression;
    std::string data;
    std::vector<uint32_t> top;     // the picture's top row (the file's second row)
    std::vector<uint32_t> bottom;  // the file's first row
  };
  // Compression 2 with 4 bits is RLE4, and 1 with 8 bits is RLE8. Pixels the data never sets are
  // expected white, and runs or deltas that go past a row or past the picture must be clipped
  // instead of spilling into other pixels.
  const Case cases[] = {
      {"RLE4 run of alternating indices, absolute run with padding",
       4,
       2,
       std::string("\x06\x12\x00\x00\x00\x05\x01\x23\x10\x00\x01\x03\x00\x01", 14),
       {kBlack, kRed, kBlue, kGreen, kRed, kBlack},
       {kRed, kBlue, kRed, kBlue, kRed, kBlue}},
      {"RLE4 odd run, pixel not written stays white",
       4,
       2,
       std::string("\x05\x23\x00\x00\x06\x30\x00\x01", 8),
       {kGreen, kBlack, kGreen, kBlack, kGreen, kBlack},
       {kBlue, kGreen, kBlue, kGreen, kBlue, kWhite}},
      {"RLE8 runs, absolute run with padding, delta across",
       8,
       1,
       std::string("\x02\x01\x00\x03\x02\x03\x02\x00\x00\x00\x00\x02\x03\x00\x03\x03\x00\x01", 18),
       {kWhite, kWhite, kWhite, kGreen, kGreen, kGreen},
       {kRed, kRed, kBlue, kGreen, kBlue, kWhite}},
      {"RLE8 delta down a row",
       8,
       1,
       std::string("\x01\x01\x00\x02\x02\x01\x02\x02\x00\x01", 10),
       {kWhite, kWhite, kWhite, kBlue, kBlue, kWhite},
       {kRed, kWhite, kWhite, kWhite, kWhite, kWhite}},
      {"runs past the row's end are clipped", 8, 1,
       std::string("\xFF\x01\x00\x00\x07\x02\x00\x01", 8), std::vector<uint32_t>(6, kBlue),
       std::vector<uint32_t>(6, kRed)},
      {"data ending inside an absolute run keeps the bytes present",
       8,
       1,
       std::string("\x03\x03\x00\x00\x00\x05\x01\x01", 8),
       {kRed, kRed, kWhite, kWhite, kWhite, kWhite},
       {kGreen, kGreen, kGreen, kWhite, kWhite, kWhite}},
      {"delta past the last row ends the picture", 8, 1,
       std::string("\x06\x02\x00\x02\x00\xFF\x06\x01", 8), std::vector<uint32_t>(6, kWhite),
       std::vector<uint32_t>(6, kBlue)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Width 6 and positive height 2 give a bottom-up picture, so the file's first row is picture
    // row 1.
    const DecodedPicture picture =
        DecodeBmpPicture(HandMadeBmp(6, 2, c.bits, c.compression, kPalette, c.data));
    ASSERT_EQ(picture.Pixels.Width, 6);
    ASSERT_EQ(picture.Pixels.Height, 2);
    EXPECT_EQ(Row(picture.Pixels, 0), c.top);
    EXPECT_EQ(Row(picture.Pixels, 1), c.bottom);
  }
}

TEST(BmpDecoder, HostileHeadersThrow) {
  // 64 zero bytes are more than a 4 x 4 picture at 8 bits needs (4 rows of 4 bytes). A file from
  // `with` therefore fails only because of the field it patches.
  const std::string pixels(64, '\0');
  // Builds a valid 4 x 4, 8-bit file and overwrites one field of width 2 or 4 bytes at the given
  // offset.
  auto with = [&](size_t at, uint32_t value, size_t width) {
    std::string bmp = HandMadeBmp(4, 4, 8, 0, kPalette, pixels);
    PutLe(bmp, at, value, width);
    return bmp;
  };
  struct Case {
    const char* what;
    std::string bmp;
  };
  // Every case must end in PictureDecodeError. Note that INT32_MIN as a height has no positive
  // counterpart in int32_t, and the 100000-pixel sides pair 10^10 announced pixels with 4 bytes of
  // data.
  const Case cases[] = {
      {"100000 x 100000 announced in 70 bytes", HandMadeBmp(100000, 100000, 24, 0, {}, "abcd")},
      {"100000 x -100000 (top-down)", HandMadeBmp(100000, -100000, 24, 0, {}, "abcd")},
      {"height -2^31", HandMadeBmp(4, INT32_MIN, 24, 0, {}, pixels)},
      {"negative width", HandMadeBmp(-4, 4, 24, 0, {}, pixels)},
      {"zero height", HandMadeBmp(4, 0, 24, 0, {}, pixels)},
      {"OS/2 core header 65535 x 65535",
       [] {
         // Core header by hand: 16-bit width at 18, height at 20, planes at 22, bit count at 24.
         // The pixel offset is 14 + 12 = 26.
         std::string bmp = "BM";
         PutLe(bmp, 14, 12, 4);
         PutLe(bmp, 18, 0xFFFF, 2);
         PutLe(bmp, 20, 0xFFFF, 2);
         PutLe(bmp, 22, 1, 2);
         PutLe(bmp, 24, 24, 2);
         PutLe(bmp, 10, 26, 4);
         return bmp + "abcdef";
       }()},
      {"header size 0", with(14, 0, 4)},
      {"header size past the data", with(14, 124, 4)},
      {"2 bits per pixel", with(28, 2, 2)},
      {"JPEG inside", with(30, 4, 4)},
      {"RLE8 with 24 bits", HandMadeBmp(4, 4, 24, 1, {}, pixels)},
      {"masks with 24 bits", HandMadeBmp(4, 4, 24, 3, {}, pixels)},
      {"pixel offset past the data", with(10, 0xFFFFFFF0, 4)},
      {"palette cut short", HandMadeBmp(4, 4, 8, 0, kPalette, pixels).substr(0, 60)},
      {"masks cut off after a 40-byte header", HandMadeBmp(4, 4, 32, 3, {}, "")},
      {"pixel data shorter than a row", HandMadeBmp(40, 4, 24, 0, {}, std::string(100, 'x'))},
      {"file header alone", std::string("BM", 2) + std::string(12, '\0')},
      {"not BM", "MB" + pixels},
  };
  for (const Case& c : cases)
    EXPECT_THROW(DecodeBmpPicture(c.bmp), PictureDecodeError) << c.what;
}

TEST(BmpDecoder, CutPixelDataLeavesTheMissingRowsWhite) {
  if (!testing::NeedTools("convert"))
    return;
  TempDir folder;
  const std::string bmp = MadeByConvert(folder, "c.bmp", kCorners + " -type truecolor BMP3:");
  ASSERT_FALSE(bmp.empty());
  const PixelImage reference = Reference(folder, bmp);
  const size_t offset = Le32(bmp, 10);
  // 31 pixels of 3 bytes are 93 bytes, padded to 96.
  const size_t stride = 96;  // 31 pixels of 3 bytes, padded
  // Cut inside the eleventh row of the file: ten bottom rows whole, one row in part.
  const std::string cut = bmp.substr(0, offset + 10 * stride + 40);
  const DecodedPicture picture = DecodeBmpPicture(cut);
  ASSERT_EQ(picture.Pixels.Height, 20);
  // The file is bottom-up, so its first ten rows are picture rows 19 down to 10.
  for (int32_t y = 10; y < 20; ++y)
    EXPECT_EQ(Row(picture.Pixels, y), Row(reference, y)) << y;
  // Rows 0 to 8 have no bytes at all and must stay white. Row 9 is the partly read one.
  for (int32_t y = 0; y < 9; ++y)
    EXPECT_EQ(Row(picture.Pixels, y), std::vector<uint32_t>(31, kWhite)) << y;
  // The row cut in part: its first 13 pixels (39 bytes) are there.
  const std::vector<uint32_t> part = Row(picture.Pixels, 9);
  const std::vector<uint32_t> whole = Row(reference, 9);
  EXPECT_EQ(std::vector<uint32_t>(part.begin(), part.begin() + 13),
            std::vector<uint32_t>(whole.begin(), whole.begin() + 13));
  // Pixel 13 has only one of its three bytes, and it must stay white rather than be coloured from
  // that one byte.
  EXPECT_EQ(part[13], kWhite);
}

// ---- GIF ----------------------------------------------------------------------------------------

TEST(GifDecoder, FirstFrameMatchesImageMagick) {
  if (!testing::NeedTools("convert"))
    return;
  TempDir folder;
  struct Case {
    const char* what;
    std::string arguments;
    int32_t width, height;
  };
  // Two xc images become two frames. -repage sets a 31 x 20 screen with the 10 x 6 frame at +7+5,
  // and the screen outside the frame must come out white.
  const Case cases[] = {
      {"palette", kCorners, 31, 20},
      {"gradient with a full colour table", kGradient, 31, 20},
      {"transparent pixels over white",
       "-size 31x20 xc:none -fill red -draw 'rectangle 0,0 20,19' -fill blue -draw 'rectangle "
       "0,0 9,4'",
       31, 20},
      {"interlaced", kGradient + " -interlace GIF", 31, 20},
      {"interlaced, odd height", "-size 13x11 gradient:red-blue -interlace GIF", 13, 11},
      {"two frames: the first is shown", "-size 31x20 xc:red xc:blue", 31, 20},
      {"frame smaller than the screen, offset", "-size 10x6 xc:blue -repage 31x20+7+5", 31, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A space separates the arguments from "GIF:", and MadeByConvert appends the path right after
    // the prefix.
    const std::string gif = MadeByConvert(folder, "picture.gif", c.arguments + " GIF:");
    // 13 bytes are the 6-byte signature plus the 7-byte logical screen descriptor.
    ASSERT_GT(gif.size(), 13u);
    const PixelImage reference = Reference(folder, gif);
    ASSERT_EQ(reference.Width, c.width);
    const DecodedPicture picture = DecodeGifPicture(gif);
    EXPECT_EQ(picture.Width, c.width);
    EXPECT_EQ(picture.Height, c.height);
    ASSERT_EQ(picture.Pixels.Width, c.width);
    ASSERT_EQ(picture.Pixels.Height, c.height);
    // GIF colours come straight from its colour tables, so no tolerance is given.
    EXPECT_EQ(DifferentPixels(picture.Pixels, reference, 0), 0);
  }
}

TEST(GifDecoder, FramePlacementAndTransparency) {
  if (!testing::NeedTools("convert"))
    return;
  TempDir folder;
  const std::string gif =
      MadeByConvert(folder, "f.gif", "-size 10x6 xc:blue -repage 31x20+7+5 GIF:");
  const DecodedPicture picture = DecodeGifPicture(gif);
  // The 10 x 6 frame at +7+5 covers columns 7 to 16 and rows 5 to 10, so (16, 10) is its last
  // pixel and (17, 10) is screen, which is white.
  EXPECT_EQ(picture.Pixels.At(0, 0), kWhite);
  EXPECT_EQ(picture.Pixels.At(7, 5), kBlue);
  EXPECT_EQ(picture.Pixels.At(16, 10), kBlue);
  EXPECT_EQ(picture.Pixels.At(17, 10), kWhite);
  // The xc:none part becomes transparent, and transparent pixels are drawn white.
  const std::string transparent =
      MadeByConvert(folder, "t.gif", "-size 8x8 xc:none -fill red -draw 'rectangle 0,0 3,7' GIF:");
  const DecodedPicture shown = DecodeGifPicture(transparent);
  EXPECT_EQ(shown.Pixels.At(0, 0), kRed);
  EXPECT_EQ(shown.Pixels.At(7, 7), kWhite);
}

// A GIF of one frame: the logical screen with a global colour table of red and blue (unless
// left out), optionally a graphic control extension, then the frame with its optional local
// colour table and its LZW data.
struct GifParts {
  // The defaults give a 2 x 1 screen and a frame that fills it.
  uint16_t screen_width = 2, screen_height = 1;
  bool global_table = true;
  std::string control;  // a graphic control extension's 4-byte block
  // Frame position and size on the screen, in screen pixels.
  uint16_t left = 0, top = 0, frame_width = 2, frame_height = 1;
  std::string local_table;  // two entries
  std::string lzw = kTwoPixelsLzw;
  // Code size 2; clear, 0, 1, end of information in 3-bit codes: the pixels 0 and 1.
  static inline const std::string kTwoPixelsLzw = std::string("\x02\x02\x44\x0A\x00;", 6);
};

// The default parts with some changed.
GifParts Changed(const std::function<void(GifParts&)>& change) {
  // Starts from the defaults, so each case states only what it changes.
  GifParts parts;
  change(parts);
  return parts;
}

std::string HandMadeGif(const GifParts& parts) {
  std::string gif = "GIF89a";
  // Screen width and height are 16-bit little-endian values.
  PutLe(gif, 6, parts.screen_width, 2);
  PutLe(gif, 8, parts.screen_height, 2);
  // The packed byte 0x80 sets the global-table flag with size field 0, which means 2^(0 + 1) = 2
  // entries. This matches the 6 bytes appended below.
  gif += parts.global_table ? '\x80' : '\0';
  // Background colour index and pixel aspect ratio, both zero.
  gif += std::string("\0\0", 2);
  if (parts.global_table)
    gif += std::string("\xFF\x00\x00\x00\x00\xFF", 6);
  if (!parts.control.empty())
    gif += std::string("\x21\xF9\x04", 3) + parts.control + '\0';
  // ',' is the image separator that starts the frame's descriptor.
  gif += ',';
  PutLe(gif, gif.size(), parts.left, 2);
  PutLe(gif, gif.size(), parts.top, 2);
  PutLe(gif, gif.size(), parts.frame_width, 2);
  PutLe(gif, gif.size(), parts.frame_height, 2);
  // 0x80 marks a local table, and size field 0 again means two entries.
  gif += parts.local_table.empty() ? '\0' : '\x80';
  return gif + parts.local_table + parts.lzw;
}

TEST(GifDecoder, HandMadeFrames) {
  struct Case {
    const char* what;
    GifParts parts;
    std::vector<uint32_t> pixels;
  };
  // Two RGB entries: index 0 green, index 1 black.
  const std::string green_black("\x00\xFF\x00\x00\x00\x00", 6);
  // In a control block, bit 0 of the first byte is the transparency flag and the last byte is the
  // transparent index, so "\x01\0\0\x01" makes index 1 transparent.
  const Case cases[] = {
      {"global colour table", GifParts{}, {kRed, kBlue}},
      {"the frame's own colour table wins",
       Changed([&](GifParts& p) { p.local_table = green_black; }),
       {kGreen, kBlack}},
      {"no global table, a local one",
       Changed([&](GifParts& p) {
         p.global_table = false;
         p.local_table = green_black;
       }),
       {kGreen, kBlack}},
      {"transparent index 1 shows white",
       Changed([](GifParts& p) { p.control = std::string("\x01\0\0\x01", 4); }),
       {kRed, kWhite}},
      {"transparent index without its flag is drawn",
       Changed([](GifParts& p) { p.control = std::string("\x00\0\0\x01", 4); }),
       {kRed, kBlue}},
      {"frame clipped at the screen's right edge",
       Changed([](GifParts& p) { p.left = 1; }),
       {kWhite, kRed}},
      {"frame below the screen", Changed([](GifParts& p) { p.top = 1; }), {kWhite, kWhite}},
      {"frame entirely outside: its pixels are not read",
       Changed([](GifParts& p) {
         p.left = 500;
         p.frame_width = 60000;
         p.frame_height = 60000;
         // The LZW data is cut to its code-size byte. Reading the frame would fail as the
         // truncation cases below do, so passing shows that the decoder skips frames that lie
         // wholly off screen.
         p.lzw = "\x02";
       }),
       {kWhite, kWhite}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DecodedPicture picture;
    // The assignment sits inside ASSERT_NO_THROW, so a throw stops the case before the size
    // checks.
    ASSERT_NO_THROW(picture = DecodeGifPicture(HandMadeGif(c.parts)));
    ASSERT_EQ(picture.Pixels.Width, 2);
    // Both pixels of the 2 x 1 screen, compared in one go.
    EXPECT_EQ(picture.Pixels.Pixels, c.pixels);
  }
}

TEST(GifDecoder, HostileFilesThrow) {
  struct Case {
    const char* what;
    std::string gif;
  };
  // Each case must end in PictureDecodeError. The "data ends" case keeps the two-pixel LZW data,
  // far too little for a 65535-wide frame.
  const Case cases[] = {
      {"screen 65535 x 65535", HandMadeGif(Changed([](GifParts& p) {
         p.screen_width = 65535;
         p.screen_height = 65535;
         p.frame_width = 65535;
         p.frame_height = 65535;
       }))},
      {"screen 0 x 10", HandMadeGif(Changed([](GifParts& p) {
         p.screen_width = 0;
         p.screen_height = 10;
       }))},
      {"frame of 65535 x 65535 on a small screen, data ends", HandMadeGif(Changed([](GifParts& p) {
         p.screen_width = 100;
         p.screen_height = 100;
         p.frame_width = 65535;
         p.frame_height = 65535;
       }))},
      {"frame of width 0", HandMadeGif(Changed([](GifParts& p) { p.frame_width = 0; }))},
      {"no colour table at all", HandMadeGif(Changed([](GifParts& p) { p.global_table = false; }))},
      {"LZW data cut in the first row",
       HandMadeGif(Changed([](GifParts& p) { p.lzw = std::string("\x02\x02\x44", 3); }))},
      {"cut in the header", std::string("GIF89a\x10\x00\x10", 9)},
      {"cut in the global colour table", HandMadeGif({}).substr(0, 16)},
      {"no frame, only the trailer", HandMadeGif({}).substr(0, 19) + ";"},
      {"not a GIF", "GIX89a" + std::string(20, '\0')},
  };
  for (const Case& c : cases)
    EXPECT_THROW(DecodeGifPicture(c.gif), PictureDecodeError) << c.what;
}

TEST(GifDecoder, CutPixelDataKeepsTheRowsRead) {
  if (!testing::NeedTools("convert"))
    return;
  TempDir folder;
  const std::string gif =
      MadeByConvert(folder, "n.gif", "-size 100x100 xc: +noise Random -colors 200 GIF:");
  ASSERT_GT(gif.size(), 5000u);
  const PixelImage reference = Reference(folder, gif);
  // Rows are stored in order here, so the first row is complete in the first half while the last
  // is not. Unlike a cut in the first row, this does not throw.
  const DecodedPicture picture = DecodeGifPicture(gif.substr(0, gif.size() / 2));
  ASSERT_EQ(picture.Pixels.Height, 100);
  EXPECT_EQ(Row(picture.Pixels, 0), Row(reference, 0));
  // Rows never reached stay white.
  EXPECT_EQ(Row(picture.Pixels, 99), std::vector<uint32_t>(100, kWhite));
}

// ---- Reduction while decoding -------------------------------------------------------------------

TEST(PictureReduction, LargePicturesKeepEveryKthRowAndColumn) {
  if (!testing::NeedTools("convert"))
    return;
  TempDir folder;
  struct Case {
    const char* what;
    std::string arguments;
    // BMP and GIF decoders share this signature, so one loop drives both.
    DecodedPicture (*decode)(std::string_view);
    int32_t width, height;
    int32_t step;  // the kept pixel (i, j) is the picture's (i * step, j * step)
  };
  // Each step is the largest that keeps the longer side at least kPreviewPictureSide. For 1000 x
  // 700, step 3 keeps ceil(1000 / 3) = 334 columns and 234 rows, and 650 wide at step 2 keeps 325.
  const Case cases[] = {
      {"BMP 24 bpp, bottom-up",
       "-size 1000x700 gradient:red-blue -type truecolor BMP3:", DecodeBmpPicture, 1000, 700, 3},
      {"BMP 8 bpp RLE", "-size 700x1000 gradient:red-blue -type palette -compress RLE BMP3:",
       DecodeBmpPicture, 700, 1000, 3},
      {"BMP 4 bpp", "-size 650x40 gradient:red-blue -colors 16 -type palette BMP3:",
       DecodeBmpPicture, 650, 40, 2},
      {"BMP at the preview's size is kept whole",
       "-size 300x200 gradient:red-blue BMP3:", DecodeBmpPicture, 300, 200, 1},
      {"GIF", "-size 1000x700 gradient:red-blue GIF:", DecodeGifPicture, 1000, 700, 3},
      {"GIF interlaced", "-size 599x1300 gradient:red-blue -interlace GIF GIF:", DecodeGifPicture,
       599, 1300, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string bytes = MadeByConvert(folder, "big.input", c.arguments);
    ASSERT_FALSE(bytes.empty());
    const PixelImage reference = Reference(folder, bytes);
    ASSERT_EQ(reference.Width, c.width);
    const DecodedPicture picture = c.decode(bytes);
    EXPECT_EQ(picture.Width, c.width);
    EXPECT_EQ(picture.Height, c.height);
    const PixelImage& kept = picture.Pixels;
    // Rounded up, because pixel 0 of each row and column is always kept: 1000 at step 3 gives
    // (1000 + 2) / 3 = 334.
    ASSERT_EQ(kept.Width, (c.width + c.step - 1) / c.step);
    ASSERT_EQ(kept.Height, (c.height + c.step - 1) / c.step);
    // The kept picture never falls below the preview side, unless the whole picture is smaller
    // than it.
    EXPECT_GE(std::max(kept.Width, kept.Height),
              std::min(std::max(c.width, c.height), kPreviewPictureSide));
    int different = 0;
    for (int32_t j = 0; j < kept.Height; ++j) {
      for (int32_t i = 0; i < kept.Width; ++i)
        different += kept.At(i, j) != reference.At(i * c.step, j * c.step);
    }
    EXPECT_EQ(different, 0);
  }
}

// ---- Shared samples and probes ------------------------------------------------------------------

TEST(GifBmpDecoders, SharedSamples) {
  // Returns early when the shared test data folder is not available.
  if (!testing::NeedTestData())
    return;
  if (!testing::NeedTools("convert"))
    return;
  TempDir folder;
  struct Case {
    const char* file;
    DecodedPicture (*decode)(std::string_view);
  };
  for (const Case& c :
       {Case{"testBMP.bmp", DecodeBmpPicture}, Case{"testGIF.gif", DecodeGifPicture}}) {
    SCOPED_TRACE(c.file);
    // KESTORY_TESTDATA_DIR is a compile-time definition naming the shared data folder.
    const std::string bytes =
        ReadFileBytes(std::string(KESTORY_TESTDATA_DIR) + "/samples/images/" + c.file);
    ASSERT_FALSE(bytes.empty());
    const PixelImage reference = Reference(folder, bytes);
    const DecodedPicture picture = c.decode(bytes);
    EXPECT_EQ(picture.Width, reference.Width);
    EXPECT_EQ(picture.Height, reference.Height);
    ASSERT_EQ(picture.Pixels.Width, reference.Width);
    ASSERT_EQ(picture.Pixels.Height, reference.Height);
    EXPECT_EQ(DifferentPixels(picture.Pixels, reference, 0), 0);
  }
}

TEST(GifBmpProbes, AcceptOnSignatureAndLength) {
  struct Case {
    const char* what;
    std::string data;
    bool gif;
    bool bmp;
  };
  // The cases accept a GIF from 10 bytes, starting "GIF8", and a BMP from 14 bytes, starting "BM".
  // Each probe rejects the other format.
  const Case cases[] = {
      {"GIF of 9 bytes", std::string("GIF89a\x01\x00\x01", 9), false, false},
      {"GIF of 10 bytes", std::string("GIF89a\x01\x00\x01\x00", 10), true, false},
      {"GIF87a", "GIF87a" + std::string(20, '\0'), true, false},
      {"GIF9 is not GIF8", "GIF9" + std::string(20, '\0'), false, false},
      {"BMP of 13 bytes", "BM" + std::string(11, '\0'), false, false},
      {"BMP of 14 bytes", "BM" + std::string(12, '\0'), false, true},
      {"MB", "MB" + std::string(20, '\0'), false, false},
      {"empty", "", false, false},
  };
  for (const Case& c : cases) {
    // A probe returns a non-null pointer when it accepts the data.
    EXPECT_EQ(ProbeGifPreview(".gif", c.data) != nullptr, c.gif) << c.what;
    EXPECT_EQ(ProbeBmpPreview(".bmp", c.data) != nullptr, c.bmp) << c.what;
  }
  // The extension does not count.
  EXPECT_NE(ProbeGifPreview(".txt", "GIF89a" + std::string(20, '\0')), nullptr);
  EXPECT_NE(ProbeBmpPreview("", "BM" + std::string(20, '\0')), nullptr);
}

// ---- Through the registry
// ------------------------------------------------------------------------

TEST(GifBmpPreview, ShownThroughTheRegistryWithCaptions) {
  if (!testing::NeedTools("convert"))
    return;
  TempDir folder;
  // Must run before RenderPreview so that the GIF and BMP previewers are found.
  RegisterPreviewers();
  const std::string gif = MadeByConvert(folder, "p.gif", kCorners + " GIF:");
  const std::string bmp = MadeByConvert(folder, "p.bmp", kCorners + " -type palette BMP3:");
  const std::string wide = MadeByConvert(folder, "w.bmp", "-size 2000x1000 xc:red BMP3:");
  ASSERT_FALSE(gif.empty() || bmp.empty() || wide.empty());
  struct Case {
    const char* what;
    std::string data;
    std::string_view type;
    std::vector<std::string> captions;
    int32_t width, height;  // of the drawn picture
  };
  // A 31 x 20 picture is drawn 64 wide, and 20 * 64 / 31 = 41.3 gives 41 rows. The 2000 x 1000 one
  // is drawn at 300 x 150. Cut files are still shown, with only a "Corrupted" caption and a 0 x 0
  // picture.
  const Case cases[] = {
      {"GIF", gif, kGifPreviewType, {"Detected format: GIF", "Image Dimensions: 31 x 20"}, 64, 41},
      {"BMP", bmp, kBmpPreviewType, {"Detected format: BMP", "Image Dimensions: 31 x 20"}, 64, 41},
      {"2000 x 1000 BMP drawn at 300 x 150",
       wide,
       kBmpPreviewType,
       {"Detected format: BMP", "Image Dimensions: 2000 x 1000"},
       300,
       150},
      {"GIF cut after its screen",
       gif.substr(0, 12),
       kGifPreviewType,
       {"Corrupted GIF image"},
       0,
       0},
      {"BMP cut after its file header",
       bmp.substr(0, 20),
       kBmpPreviewType,
       {"Corrupted BMP image"},
       0,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PreviewBitmap bitmap;
    std::string type;
    // The ".dat" extension matches neither format, so the type must come from the bytes alone.
    EXPECT_EQ(RenderPreview(bitmap, c.data, false, ".dat", 400, &type), kPreviewShown);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(bitmap.Layout, PreviewLayout::Picture);
    EXPECT_EQ(bitmap.Captions, c.captions);
    EXPECT_EQ(bitmap.Picture.Width, c.width);
    EXPECT_EQ(bitmap.Picture.Height, c.height);
  }
}

}  // namespace
}  // namespace kestory

// The JPEG and PNG decoders and probes: pictures ImageMagick writes in every encoding the decoders
// handle (their sizes and colours), the reduction while decoding, a truncated JPEG that still
// shows, damaged and crafted PNGs and JPEGs that end in PictureDecodeError, what the probes accept,
// and the shared sample pictures.
#include <gtest/gtest.h>

#include "support/shell_command.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/text_ids.h"
#include "app/texts.h"
#include "preview/picture_previewer.h"
#include "preview/pixel_image.h"
#include "preview/preview_registry.h"
#include "support/picture_reference.h"
#include "support/recording_front_end.h"

namespace kestory {
namespace {

using testing::ReadFileBytes;
using testing::TempDir;

// Packed as alpha, red, green, blue from the top byte down, like the decoders' output.
constexpr uint32_t kRed = 0xFFFF0000;
constexpr uint32_t kBlue = 0xFF0000FF;

// Runs ImageMagick's convert with the arguments in the folder; the bytes of the file it wrote. The
// output may carry a format prefix ("PNG8:name.png").
std::string Convert(const TempDir& folder, const std::string& arguments,
                    const std::string& output) {
  // The command runs from inside the folder, so a bare output name such as "picture.jpg" is
  // written there and later inputs such as "p.jpg" are found.
  const std::string command = "cd '" + folder.path() + "' && convert " + arguments + " " + output;
  // EXPECT rather than ASSERT: a failed command marks the test failed and still returns whatever
  // file exists.
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  // Strips a prefix: "PNG8:name.png" gives "name.png". With no colon, find returns npos, and npos
  // + 1 wraps to 0, so the whole name is kept.
  return ReadFileBytes(folder.File(output.substr(output.find(':') + 1)));
}

// Within tolerance of expected in each colour channel (lossy JPEG), alpha exact.
bool NearColour(uint32_t pixel, uint32_t expected, int tolerance) {
  // Shifts 0, 8 and 16 are blue, green and red, and only these get the tolerance.
  for (const int shift : {0, 8, 16}) {
    const int got = static_cast<int>((pixel >> shift) & 0xFF);
    const int want = static_cast<int>((expected >> shift) & 0xFF);
    if (std::abs(got - want) > tolerance)
      return false;
  }
  // Alpha must match exactly.
  return (pixel >> 24) == (expected >> 24);
}

std::string Hex(uint32_t value) {
  // Eight hex digits and the terminating zero fit in 16 bytes.
  char text[16];
  std::snprintf(text, sizeof(text), "%08X", value);
  return text;
}

// A red left half and a blue right half, each half w x h (ImageMagick arguments).
std::string RedBlue(int half_width, int height) {
  const std::string size = "-size " + std::to_string(half_width) + "x" + std::to_string(height);
  // +append joins the two images side by side, so RedBlue(40, 30) is 80 x 30 with the edge at x =
  // 40.
  return size + " xc:red " + size + " xc:blue +append";
}

TEST(JpegDecoder, DecodesEveryColourEncodingToItsColours) {
  if (!testing::NeedTools("convert"))
    return;
  TempDir folder;
  struct Case {
    const char* what;
    const char* options;
    uint32_t left;
    uint32_t right;
  };
  // Gray pictures hold ImageMagick's luminance of red (54) and blue (18).
  const Case cases[] = {
      {"baseline", "", kRed, kBlue},
      {"progressive", "-interlace JPEG", kRed, kBlue},
      {"4:4:4 sampling", "-sampling-factor 1x1", kRed, kBlue},
      {"grayscale", "-colorspace Gray", 0xFF363636, 0xFF121212},
      {"CMYK with the Adobe marker", "-colorspace CMYK", kRed, kBlue},
  };
  for (const Case& c : cases) {
    // The sample points (10, 15) and (70, 15) lie 30 pixels from the red-blue edge, away from the
    // colour smearing that lossy coding causes near it. Tolerance 24 covers what is left.
    const std::string jpeg =
        Convert(folder, RedBlue(40, 30) + " " + c.options + " -quality 95", "picture.jpg");
    const DecodedPicture picture = DecodeJpegPicture(jpeg);
    ASSERT_EQ(picture.Width, 80) << c.what;
    ASSERT_EQ(picture.Height, 30) << c.what;
    ASSERT_EQ(picture.Pixels.Width, 80) << c.what;
    ASSERT_EQ(picture.Pixels.Height, 30) << c.what;
    EXPECT_TRUE(NearColour(picture.Pixels.At(10, 15), c.left, 24))
        << c.what << ": " << Hex(picture.Pixels.At(10, 15));
    EXPECT_TRUE(NearColour(picture.Pixels.At(70, 15), c.right, 24))
        << c.what << ": " << Hex(picture.Pixels.At(70, 15));
  }
}

// A JPEG whose frame header announces width x height (a real picture's header, patched).
std::string WithFrameSize(std::string jpeg, uint16_t width, uint16_t height) {
  // Starts after the two-byte start-of-image marker and steps from segment to segment. The
  // big-endian length counts itself but not the marker, hence 2 + length. The bound keeps bytes at
  // + 5 to at + 8 inside the data.
  for (size_t at = 2; at + 9 < jpeg.size();) {
    const auto marker = static_cast<uint8_t>(jpeg[at + 1]);
    // 0xC0 (baseline) and 0xC2 (progressive) frame headers both hold precision at +4, then height
    // and width as big-endian 16-bit values.
    if (marker == 0xC0 || marker == 0xC2) {
      jpeg[at + 5] = static_cast<char>(height >> 8);
      jpeg[at + 6] = static_cast<char>(height);
      jpeg[at + 7] = static_cast<char>(width >> 8);
      jpeg[at + 8] = static_cast<char>(width);
      return jpeg;
    }
    at += 2 + ((static_cast<uint8_t>(jpeg[at + 2]) << 8) | static_cast<uint8_t>(jpeg[at + 3]));
  }
  // Reached only when no frame header turns up; the data is returned unchanged.
  ADD_FAILURE() << "no frame header";
  return jpeg;
}

TEST(JpegDecoder, ReducesByTheLargestDctScaleThatKeepsThePreviewSide) {
  if (!testing::NeedTools("convert"))
    return;
  TempDir folder;
  struct Case {
    int width, height;
    int kept_width, kept_height;
    const char* options;
  };
  // Scales of 1/2, 1/4 and 1/8 are tried, and the largest reduction whose longer side stays at
  // least 300 wins. For example, 1300 / 4 = 325 but 1300 / 8 = 162.5, so 1/4 is used. 2401 / 8 =
  // 300.1 rounds up to 301, and 1800 / 8 gives 225.
  const Case cases[] = {
      {200, 100, 200, 100, ""},    // below the preview side: kept whole
      {301, 10, 301, 10, ""},      // halving would drop below 300
      {640, 480, 320, 240, ""},    // 1/2
      {1300, 700, 325, 175, ""},   // 1/4
      {2401, 1800, 301, 225, ""},  // 1/8, sizes rounded up
      {1000, 4000, 125, 500, ""},  // portrait: the longer side decides
      // 1/8 gives 600 x 13, of which every second pixel is kept
      {4800, 100, 300, 7, ""},
      {4800, 100, 300, 7, "-colorspace CMYK"},
      {4800, 100, 300, 7, "-interlace JPEG"},
  };
  for (const Case& c : cases) {
    // Red, with a blue right half.
    const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
    // The blue rectangle runs from column width / 2 to the right edge, so the top-left kept pixel
    // is red and the bottom-right one blue.
    const std::string blue_half = "rectangle " + std::to_string(c.width / 2) + ",0 " +
                                  std::to_string(c.width) + "," + std::to_string(c.height);
    const std::string what = size + " " + c.options;
    const std::string jpeg = Convert(
        folder, "-size " + size + " xc:red -fill blue -draw '" + blue_half + "' " + c.options,
        "large.jpg");
    const DecodedPicture picture = DecodeJpegPicture(jpeg);
    EXPECT_EQ(picture.Width, c.width) << what;
    EXPECT_EQ(picture.Height, c.height) << what;
    ASSERT_EQ(picture.Pixels.Width, c.kept_width) << what;
    ASSERT_EQ(picture.Pixels.Height, c.kept_height) << what;
    const PixelImage& kept = picture.Pixels;
    EXPECT_TRUE(NearColour(kept.At(0, 0), kRed, 24)) << what;
    EXPECT_TRUE(NearColour(kept.At(kept.Width - 1, kept.Height - 1), kBlue, 24)) << what;
  }
  // A small file announcing 16384 x 8192 pixels keeps no more than the preview needs.
  const DecodedPicture announced = DecodeJpegPicture(
      WithFrameSize(Convert(folder, "-size 16x16 xc:red", "tiny.jpg"), 16384, 8192));
  // The announced size is reported even though the data is only 16 x 16.
  EXPECT_EQ(announced.Width, 16384);
  // 16384 / 8 = 2048 and 8192 / 8 = 1024. Step 6 keeps ceil(2048 / 6) = 342 and 171, while step 7
  // would keep only 293 columns.
  EXPECT_EQ(announced.Pixels.Width, 342);
  EXPECT_EQ(announced.Pixels.Height, 171);
}

// Where the n-th segment with the marker begins (0 when there are fewer).
size_t NthSegment(const std::string& jpeg, uint8_t marker, int n) {
  // Searches raw bytes. Entropy-coded data follows every FF with 00, so FF DA can only be a real
  // scan marker.
  const std::string wanted{'\xFF', static_cast<char>(marker)};
  size_t at = 0;
  for (int i = 0; i < n; ++i) {
    // The search starts at at + 1, so each find moves past the previous match and byte 0 is never
    // matched.
    at = jpeg.find(wanted, at + 1);
    if (at == std::string::npos)
      return 0;
  }
  return at;
}

// Mean difference of two pictures' colour channels (the same size).
double MeanDifference(const PixelImage& a, const PixelImage& b) {
  // Mean absolute difference over the red, green and blue bytes of every pixel. Alpha is ignored,
  // and both pictures must have the same number of pixels.
  double sum = 0;
  for (size_t i = 0; i < a.Pixels.size(); ++i) {
    for (const int shift : {0, 8, 16})
      sum += std::abs(static_cast<int>((a.Pixels[i] >> shift) & 0xFF) -
                      static_cast<int>((b.Pixels[i] >> shift) & 0xFF));
  }
  // For 300 x 200 the sum is divided by 3 * 60000 = 180000 channel values.
  return sum / (3.0 * static_cast<double>(a.Pixels.size()));
}

TEST(JpegDecoder, ProgressivePictureReducedFromItsFirstScansMatchesLibjpeg) {
  if (!testing::NeedTools("convert"))
    return;
  TempDir folder;
  // Reduced by 8, a progressive picture is read from its DC scans only; its AC scans would not
  // change the pixels. The reference is libjpeg's own reduction by 8 (through ImageMagick).
  Convert(folder, "-seed 7 -size 300x200 plasma:red-blue -resize 2400x1600! -quality 90", "p.jpg");
  const std::string progressive = Convert(folder, "p.jpg -interlace JPEG", "p_p.jpg");
  // The jpeg:size hint makes libjpeg decode at 1/8 scale, which gives the reference for the same
  // reduction.
  const PixelImage reference =
      testing::ImageMagickReading(folder, progressive, "-define jpeg:size=300x200");
  ASSERT_EQ(reference.Width, 300);
  ASSERT_EQ(reference.Height, 200);
  const DecodedPicture decoded = DecodeJpegPicture(progressive);
  ASSERT_EQ(decoded.Pixels.Width, 300);
  ASSERT_EQ(decoded.Pixels.Height, 200);
  EXPECT_LT(MeanDifference(decoded.Pixels, reference), 2.0);
  // Cut after its first scan, the same picture still shows whole.
  const std::string first_scan_only = progressive.substr(0, NthSegment(progressive, 0xDA, 2));
  const DecodedPicture first_scan = DecodeJpegPicture(first_scan_only);
  ASSERT_EQ(first_scan.Pixels.Pixels.size(), reference.Pixels.size());
  EXPECT_LT(MeanDifference(first_scan.Pixels, reference), 2.0);
}

TEST(JpegDecoder, TruncatedPictureDecodesItsVisiblePart) {
  if (!testing::NeedTools("convert"))
    return;
  TempDir folder;
  // Red above blue, with noise so that there is entropy-coded data to cut.
  const std::string baseline = Convert(
      folder, "-size 160x60 xc:red -size 160x60 xc:blue -append -attenuate 0.2 +noise Uniform",
      "cut.jpg");
  const std::string progressive = Convert(folder, "cut.jpg -interlace JPEG", "cut_p.jpg");
  // The cases below need at least four scans.
  const size_t fourth_scan = NthSegment(progressive, 0xDA, 4);
  ASSERT_NE(fourth_scan, 0u);
  struct Case {
    const char* what;
    std::string data;
  };
  const Case cases[] = {
      {"baseline cut in its scan", baseline.substr(0, baseline.size() * 2 / 3)},
      {"progressive cut in a scan", progressive.substr(0, fourth_scan - 10)},
      {"progressive cut in a scan header", progressive.substr(0, fourth_scan + 5)},
      {"progressive cut after a scan marker", progressive.substr(0, fourth_scan + 2)},
  };
  for (const Case& c : cases) {
    const DecodedPicture picture = DecodeJpegPicture(c.data);
    EXPECT_EQ(picture.Width, 160) << c.what;
    EXPECT_EQ(picture.Height, 120) << c.what;
    // 160 * 120 = 19200 pixels: the whole picture is always allocated, however little of it was
    // read.
    ASSERT_EQ(picture.Pixels.Pixels.size(), 160u * 120) << c.what;
    EXPECT_TRUE(NearColour(picture.Pixels.At(20, 5), kRed, 80)) << c.what;
  }
}

TEST(JpegDecoder, UndecodableAndOversizedDataThrows) {
  if (!testing::NeedTools("convert"))
    return;
  TempDir folder;
  // RedBlue(8, 8) gives a 16 x 8 picture, small enough that only the patched frame sizes matter.
  const std::string baseline = Convert(folder, RedBlue(8, 8), "small.jpg");
  const std::string progressive = Convert(folder, RedBlue(8, 8) + " -interlace JPEG", "p.jpg");
  struct Case {
    const char* what;
    std::string data;
  };
  const Case cases[] = {
      {"empty", ""},
      {"not a JPEG", "GIF89a and more"},
      {"start-of-image marker only", "\xFF\xD8"},
      {"cut before the frame header", baseline.substr(0, 30)},
      {"frame of 65000 x 65000 (too many pixels)", WithFrameSize(baseline, 65000, 65000)},
      // Few enough pixels, but a progressive picture keeps all its coefficients: too much memory.
      {"progressive frame of 16000 x 8000", WithFrameSize(progressive, 16000, 8000)},
  };
  for (const Case& c : cases)
    EXPECT_THROW(DecodeJpegPicture(c.data), PictureDecodeError) << c.what;
}

// A progressive picture with copies of its second scan (and the table before it) put before its
// first: the copies all come before the picture's DC coefficients.
std::string WithScanCopies(const std::string& progressive, int copies) {
  // The positions of the first three scans, and of the Huffman table segments (FF C4) found
  // searching back from them.
  const size_t first_scan = NthSegment(progressive, 0xDA, 1);
  const size_t second_scan = NthSegment(progressive, 0xDA, 2);
  const size_t second_table = progressive.rfind(std::string("\xFF\xC4", 2), second_scan);
  const size_t first_table = progressive.rfind(std::string("\xFF\xC4", 2), first_scan);
  const size_t third_table =
      progressive.rfind(std::string("\xFF\xC4", 2), NthSegment(progressive, 0xDA, 3));
  std::string copied = progressive.substr(0, first_table);
  for (int i = 0; i < copies; ++i)
    copied += progressive.substr(second_table, third_table - second_table);
  // The copies go in front of the table before the first scan, so all of them precede the DC data.
  return copied + progressive.substr(first_table);
}

TEST(JpegDecoder, ScanFloodThrows) {
  if (!testing::NeedTools("convert"))
    return;
  TempDir folder;
  // A small picture is read whole; one reduced by 8 only up to its DC coefficients.
  for (const char* size : {"64x48", "2400x1600"}) {
    const std::string progressive = Convert(
        folder, std::string("-seed 3 -size 80x60 plasma: -resize ") + size + "! -interlace JPEG",
        "flood.jpg");
    EXPECT_NO_THROW(DecodeJpegPicture(WithScanCopies(progressive, 20))) << size;
    // 20 copies decode and 300 throw at both sizes. Because the copies precede the DC scans, they
    // count even when the reduced decode stops after those scans.
    EXPECT_THROW(DecodeJpegPicture(WithScanCopies(progressive, 300)), PictureDecodeError) << size;
  }
}

TEST(JpegDecoder, SharedSamplesDecode) {
  if (!testing::NeedTestData())
    return;
  struct Case {
    const char* file;
    int width, height;
  };
  const Case cases[] = {
      {"testJPEG.jpg", 100, 75},
      {"testJPEG_EXIF.jpg", 100, 68},
      {"ssokolow-testfile.jpg", 2, 2},
  };
  for (const Case& c : cases) {
    const std::string bytes =
        ReadFileBytes(std::string(KESTORY_TESTDATA_DIR) + "/samples/images/" + c.file);
    ASSERT_FALSE(bytes.empty()) << c.file;
    // The probe's frame search must succeed on the same files that decode.
    EXPECT_TRUE(JpegFrameFound(bytes)) << c.file;
    const DecodedPicture picture = DecodeJpegPicture(bytes);
    EXPECT_EQ(picture.Width, c.width) << c.file;
    EXPECT_EQ(picture.Height, c.height) << c.file;
    // Every sample is under 300 pixels on its longer side, so no reduction happens.
    EXPECT_EQ(picture.Pixels.Width, c.width) << c.file;
  }
}

TEST(PngDecoder, DecodesEveryPixelFormatToRgba) {
  if (!testing::NeedTools("convert"))
    return;
  TempDir folder;
  struct Case {
    const char* what;
    std::string arguments;
    const char* output;  // ImageMagick's format prefix picks the PNG colour type
    uint32_t left;
    uint32_t right;
  };
  // A red 20 x 10 half next to a transparent one.
  const std::string red_clear = "-size 20x10 xc:red -size 20x10 xc:none +append";
  const std::string black_white = "-size 20x10 xc:black -size 20x10 xc:white +append";
  const Case cases[] = {
      {"RGB", RedBlue(20, 10), "PNG24:", kRed, kBlue},
      {"RGBA", red_clear, "PNG32:", kRed, 0x00000000},
      {"palette", RedBlue(20, 10), "PNG8:", kRed, kBlue},
      {"palette with transparency", red_clear, "PNG8:", kRed, 0x00000000},
      {"16 bits per channel", RedBlue(20, 10), "PNG48:", kRed, kBlue},
      {"16 bits with alpha", red_clear, "PNG64:", kRed, 0x00000000},
      {"interlaced", RedBlue(20, 10) + " -interlace PNG", "PNG24:", kRed, kBlue},
      {"gray", RedBlue(20, 10) + " -colorspace Gray", "PNG:", 0xFF363636, 0xFF121212},
      {"one bit", black_white + " -depth 1 -type Bilevel", "PNG:", 0xFF000000, 0xFFFFFFFF},
      {"gray with alpha", "-size 20x10 xc:gray50 -size 20x10 xc:none +append -type GrayscaleAlpha",
       "PNG:", 0xFF7F7F7F, 0x00000000},
  };
  for (const Case& c : cases) {
    const std::string png = Convert(folder, c.arguments, std::string(c.output) + "picture.png");
    // The 40 x 10 picture is far below the preview side, so it is kept whole.
    const DecodedPicture picture = DecodePngPicture(png);
    ASSERT_EQ(picture.Width, 40) << c.what;
    ASSERT_EQ(picture.Height, 10) << c.what;
    ASSERT_EQ(picture.Pixels.Width, 40) << c.what;
    ASSERT_EQ(picture.Pixels.Height, 10) << c.what;
    const uint32_t left = picture.Pixels.At(5, 5);
    const uint32_t right = picture.Pixels.At(35, 5);
    // A transparent pixel's colour is whatever the encoder kept: only its alpha counts.
    const auto visible = [](uint32_t pixel) { return (pixel >> 24) == 0 ? 0u : pixel; };
    EXPECT_TRUE(NearColour(visible(left), c.left, 1)) << c.what << ": " << Hex(left);
    // Tolerance 1 allows for rounding when 16-bit and gray values are brought down to 8 bits.
    EXPECT_TRUE(NearColour(visible(right), c.right, 1)) << c.what << ": " << Hex(right);
  }
}

TEST(PngDecoder, ReducesByKeepingEveryKthRowAndColumn) {
  if (!testing::NeedTools("convert"))
    return;
  TempDir folder;
  // Red left of column 500 and above row 350, blue elsewhere; 1000 x 700 keeps every third pixel,
  // so kept column 166 is column 498 (red) and 167 is 501 (blue), likewise for rows 116 and 117.
  const std::string quarters =
      "-size 1000x700 xc:blue -fill red -draw 'rectangle 0,0 499,349' -colorspace sRGB";
  // A plain and an Adam7-interlaced encoding must keep the same pixels. The second string begins
  // with a space so it can follow the arguments directly.
  for (const char* interlace : {"", " -interlace PNG"}) {
    const std::string png = Convert(folder, quarters + interlace, "PNG24:large.png");
    const DecodedPicture picture = DecodePngPicture(png);
    EXPECT_EQ(picture.Width, 1000) << interlace;
    EXPECT_EQ(picture.Height, 700) << interlace;
    ASSERT_EQ(picture.Pixels.Width, 334) << interlace;
    ASSERT_EQ(picture.Pixels.Height, 234) << interlace;
    EXPECT_EQ(picture.Pixels.At(166, 116), kRed) << interlace;
    EXPECT_EQ(picture.Pixels.At(167, 116), kBlue) << interlace;
    EXPECT_EQ(picture.Pixels.At(166, 117), kBlue) << interlace;
    // Kept (333, 233) is picture pixel (999, 699), which is blue.
    EXPECT_EQ(picture.Pixels.At(333, 233), kBlue) << interlace;
  }
}

TEST(PngDecoder, PlainAndInterlacedRowsMatchImageMagick) {
  if (!testing::NeedTools("convert"))
    return;
  TempDir folder;
  // Noise makes every pixel differ; odd sizes leave the interlace passes ragged at the edges, and
  // 700 x 500 is also reduced (every second pixel of every second row kept).
  for (const char* size : {"61x37", "3x2", "700x500"}) {
    const std::string noise = std::string("-size ") + size + " xc: +noise Random";
    const std::string plain = Convert(folder, noise, "PNG24:noise.png");
    // Reads noise.png from the folder, where the command runs, and writes it again interlaced.
    const std::string interlaced = Convert(folder, "noise.png -interlace PNG", "PNG24:i.png");
    const PixelImage reference = testing::ImageMagickReading(folder, plain);
    ASSERT_GT(reference.Width, 0) << size;
    for (const std::string* png : {&plain, &interlaced}) {
      const std::string what = std::string(size) + (png == &plain ? " plain" : " interlaced");
      const PixelImage kept = DecodePngPicture(*png).Pixels;
      ASSERT_GT(kept.Width, 0) << what;
      // Recovers the step from the kept width by rounding up: 700 wide kept as 350 gives 2, and 61
      // kept whole gives 1.
      const int32_t step = (reference.Width + kept.Width - 1) / kept.Width;
      // Width and height must both follow from that one step.
      ASSERT_EQ(kept.Width, (reference.Width + step - 1) / step) << what;
      ASSERT_EQ(kept.Height, (reference.Height + step - 1) / step) << what;
      int different = 0;
      for (int32_t y = 0; y < kept.Height; ++y) {
        for (int32_t x = 0; x < kept.Width; ++x)
          different += kept.At(x, y) != reference.At(x * step, y * step);
      }
      EXPECT_EQ(different, 0) << what;
    }
  }
}

// CRC-32 of PNG chunks (ISO 3309, as zlib computes it).
uint32_t Crc32(const std::string& bytes) {
  // Reflected CRC-32 with polynomial 0xEDB88320, starting from all ones and inverted at the end.
  uint32_t crc = 0xFFFFFFFF;
  for (const char byte : bytes) {
    crc ^= static_cast<uint8_t>(byte);
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

std::string Be32(uint32_t value) {
  // Big-endian, as PNG lengths, sizes and CRCs are.
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
          static_cast<char>(value >> 8), static_cast<char>(value)};
}

std::string Chunk(const std::string& type, const std::string& body) {
  // The length counts only the body, and the CRC covers the type and body but not the length.
  return Be32(static_cast<uint32_t>(body.size())) + type + body + Be32(Crc32(type + body));
}

// A PNG whose header announces width x height RGBA, followed by a tiny image stream.
std::string PngAnnouncing(uint32_t width, uint32_t height) {
  // The IHDR body: width, height, bit depth 8, colour type 6, then compression, filter and
  // interlace all 0.
  const std::string header = Be32(width) + Be32(height) + std::string("\x08\x06\x00\x00\x00", 5);
  // A zlib stream of a few zero bytes: far less than the picture needs.
  const std::string idat("\x78\x9C\x63\x60\x00\x00\x00\x02\x00\x01", 10);
  // The 8-byte PNG signature comes first.
  return "\x89PNG\r\n\x1A\n" + Chunk("IHDR", header) + Chunk("IDAT", idat) + Chunk("IEND", "");
}

TEST(PngDecoder, DamagedAndOversizedDataThrows) {
  if (!testing::NeedTools("convert"))
    return;
  TempDir folder;
  const std::string png =
      Convert(folder, "-size 64x64 xc: +noise Random -attenuate 0.5", "PNG24:damaged.png");
  std::string bad_crc = png;
  // Flips bits in a byte 40 bytes past the first "IDAT" type, inside its data, so that chunk's CRC
  // no longer matches.
  bad_crc[png.find("IDAT") + 40] ^= 0x55;
  struct Case {
    const char* what;
    std::string data;
  };
  // Every case must end in PictureDecodeError. 64 x 64 RGBA needs 64 * (1 + 256) = 16448 filtered
  // bytes, far more than the tiny stream holds. 1 << 20 is 1048576 pixels in a single row, and
  // 0x80000001 does not fit in int32_t.
  const Case cases[] = {
      {"empty", ""},
      {"signature only", png.substr(0, 8)},
      {"cut after 100 bytes", png.substr(0, 100)},
      {"cut inside the image data", png.substr(0, png.size() / 2)},
      {"damaged image data (CRC)", bad_crc},
      {"not enough image data", PngAnnouncing(64, 64)},
      {"100000 x 100000 announced", PngAnnouncing(100000, 100000)},
      {"one row wider than any kept", PngAnnouncing(1u << 20, 1)},
      {"width 0", PngAnnouncing(0, 10)},
      {"width above 2^31", PngAnnouncing(0x80000001u, 1)},
  };
  for (const Case& c : cases)
    EXPECT_THROW(DecodePngPicture(c.data), PictureDecodeError) << c.what;
}

TEST(PngDecoder, SharedSamplesDecode) {
  if (!testing::NeedTestData())
    return;
  struct Case {
    const char* file;
    int width, height;
  };
  const Case cases[] = {{"testPNG.png", 100, 75}, {"ssokolow-testfile.png", 2, 2}};
  for (const Case& c : cases) {
    const std::string bytes =
        ReadFileBytes(std::string(KESTORY_TESTDATA_DIR) + "/samples/images/" + c.file);
    ASSERT_FALSE(bytes.empty()) << c.file;
    // The empty extension shows that the probe goes by the bytes alone.
    EXPECT_NE(ProbePngPreview("", bytes), nullptr) << c.file;
    const DecodedPicture picture = DecodePngPicture(bytes);
    EXPECT_EQ(picture.Width, c.width) << c.file;
    EXPECT_EQ(picture.Height, c.height) << c.file;
  }
}

// Bytes given as text with \x escapes; segment(marker, body) is FF, marker, length, body.
std::string Segment(uint8_t marker, const std::string& body) {
  // The length counts its own two bytes plus the body: a 14-byte body gives 16.
  const size_t length = body.size() + 2;
  return std::string{'\xFF', static_cast<char>(marker), static_cast<char>(length >> 8),
                     static_cast<char>(length)} +
         body;
}

// A frame header's body: precision 8, height, width, one component.
std::string FrameBody(uint16_t height, uint16_t width) {
  // Component 1 with sampling 0x11 (1 x 1) and quantisation table 0 follows the count of one
  // component.
  return std::string{'\x08',
                     static_cast<char>(height >> 8),
                     static_cast<char>(height),
                     static_cast<char>(width >> 8),
                     static_cast<char>(width),
                     '\x01',
                     '\x01',
                     '\x11',
                     '\x00'};
}

TEST(PreviewProbes, JpegProbeFollowsTheSegmentChainToAFrame) {
  const std::string soi = "\xFF\xD8";
  const std::string app0 = Segment(0xE0, std::string("JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 14));
  // Announces 3006 bytes of EXIF segment but keeps only the first 500 bytes of the whole segment.
  const std::string exif_start = Segment(0xE1, "Exif" + std::string(3000, '\0')).substr(0, 500);
  struct Case {
    const char* what;
    std::string data;
    bool accepted;
  };
  // As the cases show, a chain cut off before any frame is accepted only after a start-of-image
  // marker, while a complete chain reaching a supported frame is accepted whatever its first two
  // bytes are. Lossless frames and frames of height 0 are rejected.
  const Case cases[] = {
      {"baseline frame after APP0", soi + app0 + Segment(0xC0, FrameBody(16, 16)), true},
      {"extended sequential frame", soi + app0 + Segment(0xC1, FrameBody(16, 16)), true},
      {"progressive frame", soi + app0 + Segment(0xC2, FrameBody(16, 16)), true},
      {"lossless frame (not decoded)",
       soi + app0 + Segment(0xC3, FrameBody(16, 16)) + std::string(2, '\0'), false},
      {"frame of height 0, then scan data", soi + Segment(0xC0, FrameBody(0, 16)) + "\x12\x34",
       false},
      {"data beginning MZ", "MZ" + app0 + Segment(0xC0, FrameBody(16, 16)), false},
      {"first two bytes not examined",
       std::string(2, '\0') + app0 + Segment(0xC0, FrameBody(16, 16)), true},
      {"a byte other than FF between segments",
       soi + app0 + std::string(1, '\0') + Segment(0xC0, FrameBody(16, 16)), false},
      {"cut inside a large EXIF segment", soi + exif_start, true},
      {"cut inside a segment header", soi + app0 + "\xFF\xE1\x10", true},
      {"cut inside the frame header", soi + app0 + Segment(0xC0, FrameBody(16, 16)).substr(0, 6),
       true},
      {"cut at a segment's end", soi + app0, true},
      {"cut chain without the JPEG start", std::string(2, '\0') + exif_start, false},
      {"start-of-image marker alone", soi, false},
      {"empty", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JpegFrameFound(c.data), c.accepted) << c.what;
    // The uppercase ".JPG" extension plays no part either: the result must match JpegFrameFound.
    EXPECT_EQ(ProbeJpegPreview(".JPG", c.data) != nullptr, c.accepted) << c.what;
  }
}

TEST(PreviewProbes, PngProbeReadsTheFirstFourBytes) {
  struct Case {
    const char* what;
    std::string data;
    bool accepted;
  };
  // The cases accept any data whose first four bytes are 0x89 "PNG" and reject everything shorter
  // or different.
  const Case cases[] = {
      {"signature", "\x89PNG\r\n\x1A\n", true},
      {"first four bytes only", "\x89PNG", true},
      {"three bytes", "\x89PN", false},
      {"without the high byte", "PNG\r\n\x1A\n", false},
      {"another high byte", "\x88PNG\r\n", false},
      {"empty", "", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ProbePngPreview(".png", c.data) != nullptr, c.accepted) << c.what;
}

// What the preview panel gets for JPEG and PNG files, through the registry.
TEST(JpegPngPreview, PanelShowsPicturesAndTheirCaptions) {
  // exiftool is needed as well to put an EXIF camera make into a JPEG.
  if (!testing::NeedTools("convert exiftool"))
    return;
  RegisterPreviewers();
  TempDir folder;
  const std::string photo = Convert(folder, "-size 2000x1000 xc:red", "photo.jpg");
  const std::string tagged = folder.File("tagged.jpg");
  // Writes a 40 x 20 JPEG, then sets only its Make tag in place, quietly and without a backup
  // file.
  ASSERT_EQ(std::system(("convert -size 40x20 xc:blue " + tagged +
                         " && exiftool -q -overwrite_original -Make=Canon " + tagged)
                            .c_str()),
            0);
  const std::string png = Convert(folder, "-size 64x64 xc: +noise Random", "PNG24:cut.png");
  struct Case {
    const char* what;
    std::string data;
    std::string_view type;
    int picture_width, picture_height;
    std::vector<std::string> captions;
  };
  // Built with the UI's own separator, so the expected captions follow whatever the texts contain.
  const std::string dimensions_2000 = "2000" + UiText(text::kDimensionsSeparator) + "1000";
  const std::string dimensions_40 = "40" + UiText(text::kDimensionsSeparator) + "20";
  // The 2000 x 1000 photo is drawn at 300 x 150, and 40 x 20 is drawn 64 wide: 20 * 64 / 40 = 32.
  // A camera caption appears when the make is present even without a model. The cut PNG shows only
  // the corrupted-image caption and a 0 x 0 picture.
  const Case cases[] = {
      {"photo drawn at 300 x 150",
       photo,
       kJpegPreviewType,
       300,
       150,
       {UiText(text::kDetectedFormat, "JPEG"), UiText(text::kImageDimensions, dimensions_2000)}},
      {"progressive JPEG shown as JPEG",
       Convert(folder, "photo.jpg -interlace JPEG", "progressive.jpg"),
       kJpegPreviewType,
       300,
       150,
       {UiText(text::kDetectedFormat, "JPEG"), UiText(text::kImageDimensions, dimensions_2000)}},
      {"EXIF make without a model",
       ReadFileBytes(tagged),
       kJpegPreviewType,
       64,
       32,
       {UiText(text::kDetectedFormat, "JPEG"), UiText(text::kImageDimensions, dimensions_40),
        UiText(text::kExifCamera, "Canon")}},
      {"PNG cut after 100 bytes",
       png.substr(0, 100),
       kPngPreviewType,
       0,
       0,
       {UiText(text::kCorruptedImage, "PNG")}},
  };
  for (const Case& c : cases) {
    PreviewBitmap bitmap;
    std::string type;
    // The ".jpg" extension is passed for every case, including the PNG, so each type must come
    // from the bytes.
    ASSERT_EQ(RenderPreview(bitmap, c.data, false, ".jpg", 600, &type), kPreviewShown) << c.what;
    EXPECT_EQ(type, c.type) << c.what;
    EXPECT_EQ(bitmap.Picture.Width, c.picture_width) << c.what;
    EXPECT_EQ(bitmap.Picture.Height, c.picture_height) << c.what;
    EXPECT_EQ(bitmap.Captions, c.captions) << c.what;
  }
}

}  // namespace
}  // namespace kestory

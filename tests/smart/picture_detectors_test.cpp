// The picture detectors (JPEG, BMP, PNG, GIF, HEIC) through the detector registry: which sectors
// they claim, where they find a file's end, and that the answer does not depend on how the
// device's reads are split.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/settings.h"
#include "catalogue/scan_session.h"
#include "smart/detectors/detectors.h"
#include "smart/smart_filters.h"
#include "smart/smart_stream.h"
#include "support/shell_command.h"

namespace kestory {
namespace {

// Type ids as DetectSmartType reports them in SmartDetection::TypeId and as MeasureSmartFile takes
// them; kNone is what DetectAt returns when no detector claims the sector.
constexpr int32_t kJpeg = 1;
constexpr int32_t kBmp = 2;
constexpr int32_t kPng = 3;
constexpr int32_t kGif = 4;
constexpr int32_t kHeic = 20;
constexpr int32_t kNone = 0;

// ---- building files -----------------------------------------------------------------------

std::string Bytes(std::initializer_list<int> values) {
  // Each int is narrowed to one char, so values 0 to 255 give exactly those bytes; {0xFF, 0xD8}
  // yields the two-byte JPEG start of image.
  std::string out;
  for (int v : values)
    out.push_back(static_cast<char>(v));
  return out;
}

// Big-endian, high byte first, keeping only the low 16 bits of v: Be16(0x1234) gives 12 34; Be32
// writes the high half first in the same way.
std::string Be16(uint32_t v) {
  return Bytes({int(v >> 8 & 0xFF), int(v & 0xFF)});
}
std::string Be32(uint32_t v) {
  return Be16(v >> 16) + Be16(v & 0xFFFF);
}
// Little-endian counterparts for the GIF and BMP headers: Le32(54) gives 36 00 00 00.
std::string Le16(uint32_t v) {
  return Bytes({int(v & 0xFF), int(v >> 8 & 0xFF)});
}
std::string Le32(uint32_t v) {
  return Le16(v & 0xFFFF) + Le16(v >> 16);
}

// JPEG: a marker segment, and a whole picture of the given frame size whose entropy-coded data
// is `scan` (FF bytes in it must be stuffed as FF 00 by the caller).
std::string Segment(int code, const std::string& body) {
  // The length field counts itself but not the two marker bytes, hence body.size() + 2: a 14-byte
  // body gets the length 16, and the whole segment is 18 bytes.
  return Bytes({0xFF, code}) + Be16(static_cast<uint32_t>(body.size() + 2)) + body;
}
std::string Frame(uint32_t height, uint32_t width) {
  // A baseline frame segment: precision 8, height before width, then one component with sampling
  // 0x11 and table 0; the height and width written here are what the measure's size bound works
  // from.
  return Segment(0xC0, Bytes({8}) + Be16(height) + Be16(width) + Bytes({1, 1, 0x11, 0}));
}
std::string Jpeg(uint32_t height, uint32_t width, const std::string& scan,
                 const std::string& headers = "") {
  // Order: SOI, APP0, the optional headers, a 65-byte table segment, the frame, a one-component
  // scan header, the scan bytes and the end of image FF D9, so WithoutLast(picture, 2) removes
  // exactly the end of image.
  return Bytes({0xFF, 0xD8}) + Segment(0xE0, "JFIF" + std::string(10, '\1')) + headers +
         Segment(0xDB, std::string(65, '\2')) + Frame(height, width) +
         Segment(0xDA, Bytes({1, 1, 0, 0, 63, 0})) + scan + Bytes({0xFF, 0xD9});
}
// The scan holds a stuffed FF 00 and a restart marker FF D0, both of which are scan data rather
// than segment starts, so a measure that stops at any FF inside the scan would end it early.
const std::string kScan = Bytes({0x12, 0xFF, 0x00, 0x34, 0xFF, 0xD0, 0x56, 0xFF, 0x00, 0x78});

// PNG: a chunk (the CRC is not checked by the measure; zeros stand in for it).
std::string Chunk(const std::string& type, const std::string& data) {
  // The length field counts only the data, not the type or the CRC, so a chunk takes data.size() +
  // 12 bytes; an empty IEND chunk is 12 bytes, which is what WithoutLast(picture, 12) cuts away.
  return Be32(static_cast<uint32_t>(data.size())) + type + data + std::string(4, '\0');
}
const std::string kPngSignature = Bytes({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A});
// IHDR holds width before height, the reverse of Frame, then depth 8 and colour type 2; the
// default IDAT is four bytes whose content the measure does not decode.
std::string Png(uint32_t width, uint32_t height, const std::string& idat = "x\1\2\3") {
  return kPngSignature + Chunk("IHDR", Be32(width) + Be32(height) + Bytes({8, 2, 0, 0, 0})) +
         Chunk("IDAT", idat) + Chunk("IEND", "");
}

// GIF: a run of sub-blocks holding `data`, and a picture with a global colour table of 4
// entries, a graphic control extension and one image.
std::string SubBlocks(const std::string& data) {
  // Cuts data into pieces of at most 255 bytes, each led by its length, and closes with a
  // zero-length block: 600 bytes become blocks of 255, 255 and 90 plus the terminator, 604 bytes
  // in all.
  std::string out;
  for (size_t i = 0; i < data.size(); i += 255) {
    const std::string piece = data.substr(i, 255);
    out += static_cast<char>(piece.size()) + piece;
  }
  return out + Bytes({0});
}
std::string GifImage(const std::string& lzw, int flags = 0) {
  // When bit 0x80 of flags is set, a local colour table of 3 << (n + 1) bytes follows, n being the
  // low three bits: flags 0x82 gives 3 << 3 = 24 bytes.
  std::string table = (flags & 0x80) ? std::string(3 << ((flags & 7) + 1), '\7') : "";
  // Image descriptor: separator 0x2C, left and top 0, width and height 2, the flags, the optional
  // table, then the LZW minimum code size 2 and the data as sub-blocks.
  return Bytes({0x2C}) + Le16(0) + Le16(0) + Le16(2) + Le16(2) + Bytes({flags}) + table +
         Bytes({2}) + SubBlocks(lzw);
}
std::string Gif(uint32_t width, uint32_t height, const std::string& body) {
  // The screen flags 0x81 announce a global table of 3 << 2 = 12 bytes, which the twelve filler
  // bytes supply; a graphic control extension with a four-byte body follows, then the body and the
  // trailer 0x3B.
  return "GIF89a" + Le16(width) + Le16(height) + Bytes({0x81, 0, 0}) + std::string(12, '\5') +
         Bytes({0x21, 0xF9}) + SubBlocks(Bytes({0, 0, 0, 0})) + body + Bytes({0x3B});
}
std::string Gif(uint32_t width, uint32_t height) {
  return Gif(width, height, GifImage(Bytes({0x44, 0x01})));
}

// BMP: a header with the given size field, width and height, filled up to `length` bytes.
std::string Bmp(uint32_t size_field, int32_t width, int32_t height, size_t length) {
  // A 14-byte file header (size field, reserved word, pixel offset 54) and the first 16 bytes of a
  // 40-byte info header (width, height, one plane, 24 bits per pixel): 30 bytes before padding.
  std::string out = "BM" + Le32(size_field) + Le32(0) + Le32(54) + Le32(40) +
                    Le32(static_cast<uint32_t>(width)) + Le32(static_cast<uint32_t>(height)) +
                    Le16(1) + Le16(24);
  // Pads with 0x11 up to length but never truncates, so the size field may disagree with the bytes
  // really present, which several BMP cases rely on.
  out.resize(std::max(out.size(), length), '\x11');
  return out;
}

// HEIC: a box.
std::string Box(const std::string& type, const std::string& body) {
  // The size field counts the 8-byte header, so Box("free", "xy") is 10 bytes long.
  return Be32(static_cast<uint32_t>(body.size() + 8)) + type + body;
}
std::string Heic(size_t mdat = 100) {
  // An ftyp of 24 bytes, a meta of 68 and an mdat of mdat + 8: the default makes a 200-byte file.
  return Box("ftyp", "heic" + Be32(0) + "mif1heic") + Box("meta", std::string(60, '\0')) +
         Box("mdat", std::string(mdat, '\x5A'));
}

std::string ReadSample(const std::string& relative) {
  // A sample that cannot be opened yields an empty string, which the callers stop on with
  // ASSERT_FALSE(file.empty()).
  std::ifstream in(std::filesystem::path(KESTORY_TESTDATA_DIR) / "samples" / relative,
                   std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// ---- devices ------------------------------------------------------------------------------

// Where the candidate lies on the test devices: not at 0, so a measure that reads from the
// device's start instead of its given position is caught.
constexpr int64_t kCandidate = 1024;

// A device holding `file` at kCandidate, followed by `behind` and zeros up to a whole sector.
std::string Device(const std::string& file, const std::string& behind = "") {
  // Zeros fill everything before kCandidate, so no signature can be found there.
  std::string device(kCandidate, '\0');
  device += file + behind;
  // Rounds up to whole 512-byte sectors: a device of 1024 + 200 = 1224 bytes grows to 1536.
  device.resize((device.size() + 511) / 512 * 512, '\0');
  return device;
}

// A stream whose reads come back short: never across `border`, and at most `piece` bytes.
class SplitStream : public SmartStream {
 public:
  // Keeps a reference to bytes, so the string must outlive the stream; every caller keeps its
  // device string in scope for as long as the stream is used.
  SplitStream(const std::string& bytes, int64_t border, int64_t piece)
      : bytes_(bytes), border_(border), piece_(piece) {}
  int64_t Position() const override { return position_; }
  void Seek(int64_t position) override { position_ = position; }
  int64_t Size() const override { return static_cast<int64_t>(bytes_.size()); }
  // A read returns the smallest of the request, what remains, piece and, while the position lies
  // before border, the distance to border: at position 1024 with border 1030, a 512-byte request
  // returns 6 bytes and the next returns the rest.
  int64_t Read(void* buffer, int64_t count) override {
    if (count <= 0 || position_ < 0 || position_ >= Size())
      return 0;
    int64_t n = std::min({count, Size() - position_, piece_});
    if (position_ < border_)
      n = std::min(n, border_ - position_);
    std::memcpy(buffer, bytes_.data() + position_, static_cast<size_t>(n));
    position_ += n;
    return n;
  }
  // Everything from allocated_from_ onward counts as in use; the default INT64_MAX marks nothing,
  // and IsAllocated looks only at the current position.
  bool IsAllocated() const override { return position_ >= allocated_from_; }
  // Public so that a test can mark where in-use space begins and change it between measures on the
  // same stream.
  int64_t allocated_from_ = INT64_MAX;

 private:
  const std::string& bytes_;
  int64_t border_;
  int64_t piece_;
  int64_t position_ = 0;
};

// The type the registry gives the sector at kCandidate (kNone when no detector takes it).
int32_t DetectAt(const std::string& device) {
  SmartMemoryStream stream(device);
  stream.Seek(kCandidate);
  SmartDetection detection;
  // The detector sees the candidate sector twice: as 512 bytes at kCandidate in the device string
  // and through the stream positioned there.
  if (!DetectSmartType(stream, reinterpret_cast<const uint8_t*>(device.data()) + kCandidate, 512,
                       detection))
    return kNone;
  return detection.TypeId;
}

// The measured size of the file at kCandidate (0 when rejected). The stream must be left where
// it was given.
int64_t MeasureAt(SmartStream& stream, int32_t type) {
  // The measure starts at the stream's current position; the checks that follow require it to put
  // the position back, never to move the file's start, and to accept exactly when it returns a
  // positive size.
  stream.Seek(kCandidate);
  const SmartMeasure measure = MeasureSmartFile(stream, type, nullptr);
  EXPECT_EQ(stream.Position(), kCandidate);
  EXPECT_EQ(measure.StartAdjust, 0);
  EXPECT_EQ(measure.Acceptance, measure.Size > 0 ? kSmartAccepted : 0);
  return measure.Size;
}
// Measures over an unsplit memory stream, without any space in use.
int64_t MeasureAt(const std::string& device, int32_t type) {
  SmartMemoryStream stream(device);
  return MeasureAt(stream, type);
}

class PictureDetectors : public ::testing::Test {
 protected:
  // Registration, enabled filters, Settings.sdtex and StopRequested are global, so each test
  // starts with the images group enabled and both flags cleared whatever the previous test left.
  void SetUp() override {
    RegisterSmartDetectors();
    EnableSmartFilters(SmartGroupMask(kSmartGroupImages));
    Settings.sdtex = false;
    StopRequested = false;
  }
  // StopRequestEndsAMeasureThatReadsAhead leaves StopRequested set, so it is cleared here as well.
  void TearDown() override { StopRequested = false; }
};

// ---- signatures ---------------------------------------------------------------------------

struct SignatureCase {
  const char* name;
  std::string sector;
  int32_t type;
};

TEST_F(PictureDetectors, SectorsAreClaimedByTheirSignatureOnly) {
  // Each sector carries only a few signature bytes followed by zeros, and each refused case
  // differs from an accepted one in one field; an ftyp box of size 8, which has no body, is
  // expected to be refused even though "heic" follows it.
  const SignatureCase cases[] = {
      {"jpeg", Bytes({0xFF, 0xD8, 0xFF, 0xE0}), kJpeg},
      {"jpeg without a marker after SOI", Bytes({0xFF, 0xD8, 0x00, 0xE0}), kNone},
      {"jpeg end of image", Bytes({0xFF, 0xD9, 0xFF}), kNone},
      {"bmp", "BM", kBmp},
      {"bmp lower case", "bm", kNone},
      {"png", kPngSignature, kPng},
      {"png with a text line end", Bytes({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0D}), kNone},
      {"gif89a", "GIF89a", kGif},
      {"gif87a", "GIF87a", kGif},
      {"gif without version", "GIF7", kNone},
      {"heic", Be32(24) + "ftypheic", kHeic},
      {"heic file-type box of 8 bytes", Be32(8) + "ftypheic", kNone},
      {"heic other first box", Be32(24) + "moovheic", kNone},
  };
  for (const SignatureCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DetectAt(Device(c.sector)), c.type);
  }
}

// ---- where files end ----------------------------------------------------------------------

struct EndCase {
  const char* name;
  int32_t type;
  std::string file;    // at the candidate
  std::string behind;  // what the device holds right after it
  int64_t size;        // expected measure; 0 = rejected
};

// Each case puts file at kCandidate with behind right after it; MeasureAt also checks the
// position, the start adjustment and the acceptance.
void ExpectEnds(const std::vector<EndCase>& cases) {
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MeasureAt(Device(c.file, c.behind), c.type), c.size);
  }
}

std::string WithoutLast(const std::string& file, size_t count) {
  // count must not exceed file.size(); the cases cut 2 bytes (JPEG end of image), 12 (PNG IEND
  // chunk) or 1 (GIF trailer).
  return file.substr(0, file.size() - count);
}

TEST_F(PictureDetectors, JpegEndsAfterItsLastEndOfImage) {
  const std::string picture = Jpeg(8, 8, kScan);
  // The thumbnail is a whole JPEG with its own end of image nested in APP1, so a measure that
  // stops at the first FF D9 would end inside the headers.
  const std::string exif = "Exif" + Bytes({0, 0}) + Jpeg(2, 2, kScan);
  const std::string with_thumbnail = Jpeg(8, 8, kScan, Segment(0xE1, exif));
  // Behind the end of image come another segment and a scan with its own end of image; the
  // expected size includes them, so the measure goes on after an end of image that is followed by
  // a segment.
  const std::string trailing_segment =
      picture + Segment(0xE2, "trail") + Bytes({0xFF, 0xDA}) + kScan + Bytes({0xFF, 0xD9});
  const int64_t size = static_cast<int64_t>(picture.size());
  // Behind the end of image, a second SOI, garbage or a stuffed FF 00 stays outside the picture; a
  // missing end of image, a segment length of 1, or a non-marker where a segment must begin
  // rejects it.
  ExpectEnds({
      {"picture", kJpeg, picture, "", size},
      {"thumbnail inside APP1", kJpeg, with_thumbnail, "",
       static_cast<int64_t>(with_thumbnail.size())},
      {"segments behind the end of image", kJpeg, trailing_segment, "",
       static_cast<int64_t>(trailing_segment.size())},
      {"a second picture right behind", kJpeg, picture, picture, size},
      {"garbage behind", kJpeg, picture, "\x12\x34garbage", size},
      {"stuffed byte behind", kJpeg, picture, Bytes({0xFF, 0x00, 0xFF, 0xD8}), size},
      {"no end of image", kJpeg, WithoutLast(picture, 2), "", 0},
      {"segment length below 2", kJpeg, Bytes({0xFF, 0xD8, 0xFF, 0xE0, 0, 1}) + picture, "", 0},
      {"no marker where a segment begins", kJpeg, Bytes({0xFF, 0xD8, 0x00, 0xE0, 0, 4, 0, 0}),
       picture, 0},
  });
}

TEST_F(PictureDetectors, CutJpegEndsWhereItsScanDataCannotGoOn) {
  const std::string picture = Jpeg(8, 8, kScan);
  // Only the end of image is cut, so the file stops inside scan data; such pictures are still
  // accepted, ending at the cut with Complete false.
  const std::string cut = WithoutLast(picture, 2);  // cut off inside the scan data
  // Behind the first scan come a table segment and a second scan header with more scan data, all
  // before the end of image, so the measure has to carry on through both scans.
  const std::string progressive = Jpeg(8, 8,
                                       kScan + Segment(0xC4, std::string(20, '\3')) +
                                           Segment(0xDA, Bytes({1, 1, 0, 0, 63, 0})) + kScan);
  // Three FF fill bytes stand right before the end of image and count as part of the picture.
  const std::string filled = Jpeg(8, 8, kScan + Bytes({0xFF, 0xFF, 0xFF}));
  // SOI and APP0 only, with no frame and no scan.
  const std::string header_only =
      Bytes({0xFF, 0xD8}) + Segment(0xE0, "JFIF" + std::string(10, '\1'));
  const int64_t cut_size = static_cast<int64_t>(cut.size());
  struct Case {
    const char* name;
    std::string file;
    std::string behind;
    int64_t size;  // 0: rejected
    bool complete;
  };
  // In the first three cases nothing after the cut continues the scan (a new SOI, an FF 01 marker,
  // a table segment with no scan after it), so the picture ends at the cut; a file without image
  // data is rejected outright.
  const Case cases[] = {
      {"a whole picture behind", cut, picture, cut_size, false},
      {"a marker no scan data holds", cut, Bytes({0xFF, 0x01, 0x12, 0x34}), cut_size, false},
      {"a table marker that leads nowhere", cut,
       Bytes({0xFF, 0xC4, 0x00, 0x04, 0x11, 0x22, 0x33, 0x44}), cut_size, false},
      {"tables and a second scan (progressive)", progressive, picture,
       static_cast<int64_t>(progressive.size()), true},
      {"fill bytes before the end of image", filled, picture, static_cast<int64_t>(filled.size()),
       true},
      {"no image data before the next picture", header_only, picture, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string device = Device(c.file, c.behind);
    SmartMemoryStream stream(device);
    stream.Seek(kCandidate);
    const SmartMeasure measure = MeasureSmartFile(stream, kJpeg, nullptr);
    EXPECT_EQ(measure.Size, c.size);
    // Acceptance and Complete are checked only for accepted pictures, since a rejected measure is
    // only expected to report size 0.
    if (c.size > 0) {
      EXPECT_EQ(measure.Acceptance, kSmartAccepted);
      EXPECT_EQ(measure.Complete, c.complete);
    }
  }
}

TEST_F(PictureDetectors, JpegEndBeyondItsFrameSizeIsRejected) {
  // Past the first read unit (4 MiB), the data examined is bounded by height x width x 3.
  std::string headers;
  // Each APP5 segment is 0xFFF0 + 4 = 0xFFF4 bytes, so 73 of them, 4,783,252 bytes, are needed to
  // pass 0x480000 and push the end of image past the first 4 MiB.
  while (headers.size() < 0x480000)
    headers += Segment(0xE5, std::string(0xFFF0, '\x33'));
  // 1024 x 768 x 3 is less than the headers alone, so the walk passes the bound and the picture is
  // rejected.
  const std::string big = Jpeg(1024, 768, kScan, headers);  // 2,359,296 bytes of pixels
  EXPECT_EQ(MeasureAt(Device(big), kJpeg), 0);
  // 1024 x 2048 x 3 = 6,291,456 bytes exceeds the whole file of about 4.8 MB, so it is measured to
  // its end.
  const std::string allowed = Jpeg(1024, 2048, kScan, headers);  // 6 MiB of pixels
  EXPECT_EQ(MeasureAt(Device(allowed), kJpeg), static_cast<int64_t>(allowed.size()));
  // Within the first unit a small frame does not cut a picture short: the tiny pictures carry
  // headers larger than their pixels.
  const std::string tiny = Jpeg(1, 1, kScan, Segment(0xE1, std::string(3000, '\x44')));
  // A 1 x 1 frame bounds the data at 3 bytes, yet the 3 KB picture lies inside the first unit and
  // is kept whole.
  EXPECT_EQ(MeasureAt(Device(tiny), kJpeg), static_cast<int64_t>(tiny.size()));
  // A 45-megapixel photo of 17 MB, as current cameras write at their finest quality.
  const std::string camera = Jpeg(5504, 8256, std::string(17'000'000, '\x5C'));
  EXPECT_EQ(MeasureAt(Device(camera), kJpeg), static_cast<int64_t>(camera.size()));
  EXPECT_LE(static_cast<int64_t>(camera.size()), SmartMaxSize(kJpeg));
}

TEST_F(PictureDetectors, PngEndsAfterTheIendChunk) {
  const std::string picture = Png(2, 2);
  const int64_t size = static_cast<int64_t>(picture.size());
  const std::string header =
      kPngSignature + Chunk("IHDR", Be32(2) + Be32(2) + Bytes({8, 2, 0, 0, 0}));
  // The IDAT data holds what looks like an empty IEND chunk (length 0, then "IEND"), so the
  // measure has to step over chunks by their length rather than search for the type.
  const std::string false_end = Png(2, 2, "zz" + Be32(0) + "IEND" + "zz");
  // Behind IEND, garbage and a second IEND chunk are not counted; a chunk length of 0x01000000, a
  // chunk type holding a digit, a width of 0 or either dimension above 65535 rejects, while 10500
  // and 65535 are accepted.
  ExpectEnds({
      {"picture", kPng, picture, "", size},
      {"IEND inside compressed data", kPng, false_end, "", static_cast<int64_t>(false_end.size())},
      {"garbage behind", kPng, picture, "garbage" + Chunk("IEND", ""), size},
      {"no IEND chunk", kPng, WithoutLast(picture, 12), "", 0},
      {"chunk longer than any picture", kPng,
       header + Be32(0x01000000) + "IDAT" + std::string(16, '\0') + Chunk("IEND", ""), "", 0},
      {"chunk type not letters", kPng, header + Chunk("ID4T", "x") + Chunk("IEND", ""), "", 0},
      {"width 0", kPng, Png(0, 2), "", 0},
      {"panorama 10500 wide", kPng, Png(10500, 2), "", size},
      {"width above 16 bits", kPng, Png(0x10000, 2), "", 0},
      {"height above 16 bits", kPng, Png(2, 0x10000), "", 0},
      {"65535 x 65535", kPng, Png(65535, 65535), "", size},
  });
}

TEST_F(PictureDetectors, GifEndsAtItsTrailer) {
  const std::string picture = Gif(2, 2);
  const int64_t size = static_cast<int64_t>(picture.size());
  // The LZW sub-block holds the trailer byte 0x3B between zeros, so the measure has to follow
  // sub-block lengths rather than look for the trailer byte.
  const std::string pattern_in_data = Gif(2, 2, GifImage(Bytes({0x00, 0x3B, 0x00, 0x00, 0x07})));
  // An application extension (an 11-byte block and a 3-byte sub-block), a comment of 600 bytes in
  // three sub-blocks, an image with a 24-byte local table and 300 bytes of 0x3B, then a second
  // image.
  const std::string several_blocks =
      Gif(3, 1,
          Bytes({0x21, 0xFF, 11}) + "NETSCAPE2.0" + Bytes({3, 1, 0, 0, 0}) + Bytes({0x21, 0xFE}) +
              SubBlocks(std::string(600, 'c')) + GifImage(std::string(300, '\x3B'), 0x82) +
              GifImage(Bytes({0x3B, 0})));
  // An unknown block introducer such as 0x99, a missing trailer or a zero dimension rejects the
  // picture; bytes behind the trailer are not counted even when non-zero.
  ExpectEnds({
      {"picture", kGif, picture, "", size},
      {"trailer pattern inside LZW data", kGif, pattern_in_data, "",
       static_cast<int64_t>(pattern_in_data.size())},
      {"extensions, local colour table, two images", kGif, several_blocks, "",
       static_cast<int64_t>(several_blocks.size())},
      {"non-zero bytes behind the trailer", kGif, picture, "\x01\x02\x03", size},
      {"no trailer", kGif, WithoutLast(picture, 1), "", 0},
      {"unknown block", kGif, Gif(2, 2, Bytes({0x99})), "", 0},
      {"width 0", kGif, Gif(0, 2), "", 0},
      {"height 0", kGif, Gif(2, 0), "", 0},
      {"65535 x 65535", kGif, Gif(65535, 65535), "", size},
  });
}

TEST_F(PictureDetectors, BmpTakesItsSizeFromTheHeader) {
  // The size comes from the header field alone: 78 is taken though garbage follows, and 0x2000000
  // though the device holds only 78 bytes of the file, while 0x2000001 is refused; size 0 or 20, a
  // negative height, width 0 and dimensions above 65535 reject.
  ExpectEnds({
      {"picture", kBmp, Bmp(78, 4, 2, 78), "garbage", 78},
      {"size beyond the device", kBmp, Bmp(0x2000000, 4, 2, 78), "", 0x2000000},
      {"size above the largest bitmap", kBmp, Bmp(0x2000001, 4, 2, 78), "", 0},
      {"size 0", kBmp, Bmp(0, 4, 2, 78), "", 0},
      {"size smaller than the header", kBmp, Bmp(20, 4, 2, 78), "", 0},
      {"top-down (negative height)", kBmp, Bmp(78, 4, -2, 78), "", 0},
      {"width 0", kBmp, Bmp(78, 0, 2, 78), "", 0},
      {"panorama 10500 wide", kBmp, Bmp(78, 10500, 2, 78), "", 78},
      {"width above 16 bits", kBmp, Bmp(78, 0x10000, 2, 78), "", 0},
      {"height above 16 bits", kBmp, Bmp(78, 4, 0x10000, 78), "", 0},
  });
}

TEST_F(PictureDetectors, HeicAddsUpItsBoxes) {
  const std::string picture = Heic();
  const int64_t size = static_cast<int64_t>(picture.size());
  // An ftyp of 12 bytes and a meta of 28, then an mdat whose size field 1 calls for a 64-bit size,
  // here 116 (its 16-byte header plus 100 bytes), and an empty free box.
  const std::string large = Box("ftyp", "heic") + Box("meta", std::string(20, '\0')) + Be32(1) +
                            "mdat" + Be32(0) + Be32(16 + 100) + std::string(100, '\x5A') +
                            Box("free", "");
  // A second picture right behind is left out; in the case of a size below 8, the 200-byte picture
  // plus the 10-byte free box read 8 bytes further gives 210; an 8 MiB mdat, a missing meta box
  // and a garbage box after ftyp reject.
  ExpectEnds({
      {"picture followed by zeros", kHeic, picture, "", size},
      {"garbage behind", kHeic, picture, "GARBAGE!", size},
      {"a second picture right behind", kHeic, picture, Heic(300), size},
      {"box with a 64-bit size", kHeic, large, "", static_cast<int64_t>(large.size())},
      // A header with a size below 8 adds nothing; the walk reads on 8 bytes further.
      {"header with a size below 8", kHeic, picture + Be32(4) + "skip", Box("free", "xy"),
       size + 10},
      // A size of 0 ends the walk; a small number in the type's place is added.
      {"size 0 with a number for a type", kHeic, picture + Be32(0) + Be32(300), "", size + 300},
      {"larger than the largest picture", kHeic,
       Box("ftyp", "heic") + Box("meta", "") + Be32(0x800000) + "mdat", "", 0},
      // Every HEIF file describes its items in a top-level meta box.
      {"no meta box", kHeic, Box("ftyp", "heic") + Box("mdat", std::string(100, '\x5A')), "", 0},
      {"random bytes after the file-type box", kHeic, Box("ftyp", "heic" + Be32(0)),
       Bytes({0x00, 0x00, 0x10, 0x00, 'm', 'o', 'o', 'v', 0x9C, 0x11}), 0},
  });
}

TEST_F(PictureDetectors, HeicIsTakenOnlyWithAnHevcHeifBrand) {
  struct Case {
    const char* name;
    std::string brands;  // major, minor version, compatible brands
    int32_t type;
  };
  // heic, heix and hevc are taken as the major brand, mif1 or msf1 only when heic, hevc or hevs is
  // listed among the compatible brands; a film's major brand is refused even with heic listed, and
  // so is a compatible list cut to three bytes.
  const Case cases[] = {
      {"heic", "heic" + Be32(0) + "mif1heic", kHeic},
      {"heix (10-bit, Canon HIF)", "heix" + Be32(0) + "mif1heix", kHeic},
      {"hevc sequence", "hevc" + Be32(0) + "msf1hevc", kHeic},
      {"mif1 beside heic", "mif1" + Be32(0) + "mif1heichevc", kHeic},
      {"msf1 beside hevs", "msf1" + Be32(0) + "msf1hevs", kHeic},
      {"mif1 without an HEVC brand", "mif1" + Be32(0) + "mif1miaf", kNone},
      {"MP4 film", "isom" + Be32(0x200) + "isomiso2avc1mp41", kNone},
      {"MP4 film naming heic among its brands", "mp42" + Be32(0) + "mp42isomheic", kNone},
      {"QuickTime film", "qt  " + Be32(0x200) + "qt  ", kNone},
      {"compatible brands cut mid-way", "heic" + Be32(0) + "mif", kNone},
      {"random bytes", Bytes({0x31, 0xF7, 0x02, 0x9A, 0x00, 0x00, 0x00, 0x00}), kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A meta box follows each ftyp because the HEIC measure refuses files without one, and a small
    // mdat closes the file.
    const std::string file =
        Box("ftyp", c.brands) + Box("meta", std::string(60, '\0')) + Box("mdat", "xyz");
    EXPECT_EQ(DetectAt(Device(file)), c.type);
  }
}

// ---- sample files -------------------------------------------------------------------------

struct SampleCase {
  const char* path;
  int32_t type;
};

TEST_F(PictureDetectors, SampleFilesAreDetectedAndMeasuredToTheirLength) {
  // NeedTestData decides whether the sample-based tests run; when it returns false the test ends
  // without any check.
  if (!testing::NeedTestData())
    return;
  const SampleCase cases[] = {
      {"images/ssokolow-testfile.jpg", kJpeg},
      {"images/testJPEG.jpg", kJpeg},
      {"images/testJPEG_EXIF.jpg", kJpeg},
      {"images/testBMP.bmp", kBmp},
      {"images/ssokolow-testfile.png", kPng},
      {"images/testPNG.png", kPng},
      {"images/testGIF.gif", kGif},
      {"heic/crabbyavif-blue.heic", kHeic},
      {"heic/crabbyavif-blue_422.heic", kHeic},
      {"heic/crabbyavif-blue_444.heic", kHeic},
      {"heic/crabbyavif-blue_alpha.heic", kHeic},
      {"heic/crabbyavif-blue_grid_alpha.heic", kHeic},
      {"heic/crabbyavif-blue_hevc_brand_without_moov.heic", kHeic},
      {"heic/exiftool-QuickTime.heic", kHeic},
      {"heic/testHEIC_livePhoto.heic", kHeic},
      {"heic/testHEIF.heic", kHeic},
  };
  for (const SampleCase& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string file = ReadSample(c.path);
    ASSERT_FALSE(file.empty());
    // As on a disk: the sample at a sector, the rest of its last sector and the next sector
    // holding something else.
    const std::string device = Device(file, std::string(512, '\0') + "NEXTFILE");
    EXPECT_EQ(DetectAt(device), c.type);
    // The bytes behind the sample must not lengthen the measure: it ends at the sample's own
    // length even with NEXTFILE one sector on.
    EXPECT_EQ(MeasureAt(device, c.type), static_cast<int64_t>(file.size()));
  }
}

// ---- reads split anywhere -----------------------------------------------------------------

TEST_F(PictureDetectors, MeasureDoesNotDependOnWhereReadsSplit) {
  if (!testing::NeedTestData())
    return;
  const SampleCase samples[] = {
      {"images/testJPEG_EXIF.jpg", kJpeg}, {"images/ssokolow-testfile.jpg", kJpeg},
      {"images/testBMP.bmp", kBmp},        {"images/testPNG.png", kPng},
      {"images/testGIF.gif", kGif},        {"heic/testHEIF.heic", kHeic},
  };
  struct Crafted {
    std::string file;
    int32_t type;
  };
  // These are the JPEG with a nested end of image, the PNG with a false IEND and the GIF with 0x3B
  // in its LZW data, the files on which a search depending on read boundaries would go wrong.
  std::vector<Crafted> files = {
      {Jpeg(8, 8, kScan, Segment(0xE1, "Exif" + Bytes({0, 0}) + Jpeg(2, 2, kScan))), kJpeg},
      {Png(2, 2, "zz" + Be32(0) + "IEND" + "zz"), kPng},
      {Gif(2, 2, GifImage(Bytes({0x00, 0x3B, 0x00, 0x00, 0x07}))), kGif},
  };
  for (const SampleCase& s : samples)
    files.push_back({ReadSample(s.path), s.type});

  for (const Crafted& f : files) {
    ASSERT_FALSE(f.file.empty());
    // Non-zero bytes right after the file, so an end found by reading into zeros is not enough.
    const std::string device = Device(f.file, "\x12\x34");
    const int64_t whole = MeasureAt(device, f.type);
    // The unsplit measure is the reference every split measure must match, and it must equal the
    // file length first.
    ASSERT_EQ(whole, static_cast<int64_t>(f.file.size()));
    const int64_t end = static_cast<int64_t>(device.size());
    // Every split point from just after the candidate to the device end is tried once, so each
    // header field is cut across two reads at some point; this costs one whole measure per byte of
    // device.
    for (int64_t border = kCandidate + 1; border < end; ++border) {
      SplitStream stream(device, border, INT64_MAX);
      ASSERT_EQ(MeasureAt(stream, f.type), whole) << "read split at " << border;
    }
    // Reads are also capped at a few small sizes; 509 does not divide 512, so the cuts drift
    // across sector starts.
    for (int64_t piece : {1, 2, 3, 7, 509}) {
      SplitStream stream(device, 0, piece);
      ASSERT_EQ(MeasureAt(stream, f.type), whole) << "reads of " << piece << " bytes";
    }
  }
}

// ---- the measure rules --------------------------------------------------------------------

TEST_F(PictureDetectors, FileInAClusterInUseIsRejectedUnlessExistingFilesAreSought) {
  struct Case {
    int32_t type;
    std::string file;
    bool stops;  // HEIC reads once, without the allocation stop
  };
  const Case cases[] = {
      {kJpeg, Jpeg(8, 8, kScan), true}, {kBmp, Bmp(78, 4, 2, 78), true}, {kPng, Png(2, 2), true},
      {kGif, Gif(2, 2), true},          {kHeic, Heic(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    const std::string device = Device(c.file);
    SplitStream stream(device, 0, INT64_MAX);
    // The whole file lies in space marked in use, starting at its first byte.
    stream.allocated_from_ = kCandidate;
    const int64_t size = static_cast<int64_t>(c.file.size());
    // With sdtex off, the four measures that stop at space in use return 0; with it on, all five
    // measure the whole file.
    Settings.sdtex = false;
    EXPECT_EQ(MeasureAt(stream, c.type), c.stops ? 0 : size);
    Settings.sdtex = true;
    EXPECT_EQ(MeasureAt(stream, c.type), size);
  }
  // Back to the fixture's default, so nothing after this test sees sdtex set.
  Settings.sdtex = false;
}

TEST_F(PictureDetectors, JpegEndOfImageBeforeAClusterInUseEndsThePicture) {
  // The picture fills its sectors exactly; the sector behind it is in use and holds a marker
  // that would otherwise continue the walk.
  std::string picture = Jpeg(8, 8, kScan, Segment(0xE1, ""));
  // The bytes still needed to reach a multiple of 512; with an empty APP1 the picture is 128
  // bytes, so pad is 384 and the rebuilt picture is exactly 512.
  const size_t pad = (512 - picture.size() % 512) % 512;
  picture = Jpeg(8, 8, kScan, Segment(0xE1, std::string(pad, 'p')));
  ASSERT_EQ(picture.size() % 512, 0u);
  // The next sector begins with an APP2 segment, which would continue the walk if it were read.
  const std::string device = Device(picture, Segment(0xE2, "next") + std::string(600, '\0'));
  SplitStream stream(device, 0, INT64_MAX);
  // Space in use begins right after the sector holding the end of image.
  stream.allocated_from_ = kCandidate + static_cast<int64_t>(picture.size());
  EXPECT_EQ(MeasureAt(stream, kJpeg), static_cast<int64_t>(picture.size()));
  // Without the cluster in use the walk goes on into the segment, finds no marker behind it,
  // and the picture ends at its end of image.
  stream.allocated_from_ = INT64_MAX;
  EXPECT_EQ(MeasureAt(stream, kJpeg), static_cast<int64_t>(picture.size()));
}

TEST_F(PictureDetectors, PictureRunningIntoAClusterInUseIsRejected) {
  // The sector in use lies inside the picture, far from where any read begins.
  const std::string picture = Jpeg(8, 8, kScan, Segment(0xE1, std::string(3000, 'x')));
  const std::string device = Device(picture);
  for (const int64_t piece : {int64_t{1} << 20, int64_t{100}}) {
    SplitStream stream(device, 0, piece);
    stream.allocated_from_ = kCandidate + 2048;
    EXPECT_EQ(MeasureAt(stream, kJpeg), 0) << piece;
  }
}

TEST_F(PictureDetectors, StopRequestEndsAMeasureThatReadsAhead) {
  // With StopRequested set, the JPEG and PNG measures are expected to return 0; TearDown clears
  // the flag again.
  StopRequested = true;
  EXPECT_EQ(MeasureAt(Device(Jpeg(8, 8, kScan)), kJpeg), 0);
  EXPECT_EQ(MeasureAt(Device(Png(2, 2)), kPng), 0);
}

}  // namespace
}  // namespace kestory

// The TIFF and camera-raw detectors: signatures, the directory walk's end rules on small TIFFs
// built here, and the sample pictures through the registry.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/settings.h"
#include "smart/detectors/detectors.h"
#include "smart/smart_filters.h"
#include "smart/smart_stream.h"
#include "support/recording_front_end.h"
#include "support/shell_command.h"

namespace kestory {
namespace {

constexpr int32_t kTif = 5;
constexpr int32_t kRaw = 21;
constexpr int64_t kImageMask = 0x30003E;

// One directory entry: tag, type, count, and the value (or the offset of the values).
struct Field {
  uint16_t Tag;
  uint16_t Type;
  uint32_t Count;
  uint32_t Value;
};
constexpr uint16_t kShort = 3;
constexpr uint16_t kLong = 4;
constexpr uint16_t kAscii = 2;

// A TIFF laid out by hand in a zeroed buffer.
class TiffBytes {
 public:
  TiffBytes(bool little_endian, size_t size, uint32_t first_directory)
      : little_(little_endian), bytes_(size, 0) {
    bytes_[0] = bytes_[1] = little_endian ? 'I' : 'M';
    U16(2, 42);
    U32(4, first_directory);
  }
  void U16(size_t at, uint16_t value) { Put(at, value, 2); }
  void U32(size_t at, uint32_t value) { Put(at, value, 4); }
  void Directory(size_t at, const std::vector<Field>& fields, uint32_t next) {
    U16(at, static_cast<uint16_t>(fields.size()));
    size_t entry = at + 2;
    for (const Field& field : fields) {
      U16(entry, field.Tag);
      U16(entry + 2, field.Type);
      U32(entry + 4, field.Count);
      // A short held in the entry sits in the field's first two bytes.
      if (field.Type == kShort && field.Count == 1)
        U16(entry + 8, static_cast<uint16_t>(field.Value));
      else
        U32(entry + 8, field.Value);
      entry += 12;
    }
    U32(entry, next);
  }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }

 private:
  void Put(size_t at, uint32_t value, size_t width) {
    for (size_t i = 0; i < width; ++i) {
      const size_t shift = 8 * (little_ ? i : width - 1 - i);
      bytes_.at(at + i) = static_cast<uint8_t>(value >> shift);
    }
  }
  bool little_;
  std::vector<uint8_t> bytes_;
};

class TiffDetectors : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterSmartDetectors();
    EnableSmartFilters(kImageMask);
    Settings.sdtex = false;
  }
  // The type the registry detects for a device starting with bytes (0: none).
  static int32_t Detected(const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> sector(512, 0);
    std::copy_n(bytes.begin(), std::min<size_t>(bytes.size(), 512), sector.begin());
    SmartMemoryStream stream(bytes);
    SmartDetection detection;
    return DetectSmartType(stream, sector.data(), 512, detection) ? detection.TypeId : 0;
  }
  // The size the type's measure gives (0: rejected); the stream must stay where it was.
  static int64_t Measured(const std::vector<uint8_t>& bytes, int32_t type_id) {
    SmartMemoryStream stream(bytes);
    const SmartMeasure measure = MeasureSmartFile(stream, type_id, nullptr);
    EXPECT_EQ(stream.Position(), 0);
    EXPECT_EQ(measure.StartAdjust, 0);
    return measure.Acceptance == kSmartAccepted ? measure.Size : 0;
  }
};

std::vector<uint8_t> Header(std::string text, size_t size = 512) {
  std::vector<uint8_t> bytes(size, 0);
  std::copy(text.begin(), text.end(), bytes.begin());
  return bytes;
}

TEST_F(TiffDetectors, SignaturesPickRawBeforeTifOnlyForTheFirstDirectoryAtEight) {
  struct Case {
    const char* name;
    std::string head;
    int32_t type;
  };
  const std::vector<Case> cases = {
      {"little-endian, directory at 8", std::string("II*\0\x08\0\0\0", 8), kRaw},
      {"big-endian, directory at 8", std::string("MM\0*\0\0\0\x08", 8), kRaw},
      {"little-endian, directory at 16 (CR2)", std::string("II*\0\x10\0\0\0CR", 10), kTif},
      {"big-endian, directory at 0x146", std::string("MM\0*\0\0\x01\x46", 8), kTif},
      {"raw mark without 42 (ORF)", std::string("IIRO\x08\0\0\0", 8), kRaw},
      {"little-endian mark, offset read big-endian", std::string("II*\0\0\0\0\x08", 8), kTif},
      {"big-endian mark, offset read little-endian", std::string("MM\0*\x08\0\0\0", 8), kTif},
      {"little-endian 42 misplaced", std::string("II\0*\x10\0\0\0", 8), 0},
      {"mixed byte order mark", std::string("IM*\0\x08\0\0\0", 8), 0},
      {"Panasonic mark", std::string("IIU\0\x18\0\0\0", 8), 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Detected(Header(c.head)), c.type) << c.name;
}

TEST_F(TiffDetectors, TifWalkEndsAtTheFurthestDirectoryValueOrStrip) {
  struct Case {
    const char* name;
    TiffBytes tiff;
    int64_t size;  // 0: rejected
  };
  std::vector<Case> cases;
  {
    // A directory alone: the sector holding its next pointer.
    TiffBytes t(true, 2048, 8);
    t.Directory(8, {{256, kShort, 1, 4}, {257, kShort, 1, 4}}, 0);
    cases.push_back({"one directory", t, 38});
  }
  {
    // The next pointer straddles a sector border: its sector end is the second sector's.
    TiffBytes t(true, 2048, 496);
    t.Directory(496, {{256, kShort, 1, 4}}, 0);
    cases.push_back({"pointer across a sector border", t, 514});
  }
  {
    TiffBytes t(true, 4096, 8);
    t.Directory(8, {{273, kLong, 1, 1000}, {279, kLong, 1, 2000}}, 0);
    cases.push_back({"strip beyond the directory", t, 3000});
  }
  {
    // Two strips: offsets and byte counts stored as arrays.
    TiffBytes t(false, 8192, 8);
    t.Directory(8, {{273, kLong, 2, 600}, {279, kLong, 2, 608}}, 0);
    t.U32(600, 4000);
    t.U32(604, 1000);
    t.U32(608, 100);
    t.U32(612, 500);
    cases.push_back({"strip arrays", t, 4100});
  }
  {
    // Two pages: the first page's strip lies beyond the second directory.
    TiffBytes t(true, 8192, 8);
    t.Directory(8, {{273, kLong, 1, 3000}, {279, kLong, 1, 2000}}, 1200);
    t.Directory(1200, {{270, kAscii, 300, 1400}}, 0);
    cases.push_back({"first page's strip", t, 5000});
    TiffBytes u(true, 8192, 8);
    u.Directory(8, {{256, kShort, 1, 4}}, 1200);
    u.Directory(1200, {{270, kAscii, 600, 1400}}, 0);
    cases.push_back({"two chained, value of the last", u, 2000});
  }
  {
    // A big-endian short held in its entry is not an offset (as 32 bits it reads 0x00050000).
    TiffBytes t(false, 2048, 8);
    t.Directory(8, {{256, kShort, 1, 5}, {257, kShort, 1, 5}, {259, kShort, 1, 1}}, 0);
    cases.push_back({"big-endian shorts in the entry", t, 50});
  }
  {
    // The strips of a sub-directory (SubIFDs) and of the EXIF directory count.
    TiffBytes t(true, 16384, 8);
    t.Directory(8, {{330, kLong, 1, 700}, {34665, kLong, 1, 800}}, 0);
    t.Directory(700, {{273, kLong, 1, 9000}, {279, kLong, 1, 1000}}, 0);
    t.Directory(800, {{37500, 7, 200, 12000}}, 0);
    cases.push_back({"sub-directories", t, 12200});
  }
  {
    // A long document: 5000 pages of one entry each (18 bytes), the last ending at 90008.
    TiffBytes t(true, 90112, 8);
    for (uint32_t page = 0; page < 5000; ++page)
      t.Directory(8 + 18 * page, {{256, kShort, 1, 4}}, page + 1 < 5000 ? 26 + 18 * page : 0);
    cases.push_back({"5000 pages", t, 90008});
  }
  {
    TiffBytes t(true, 2048, 8);
    t.Directory(8, {{273, kLong, 1, 0x7FFFFF00}, {279, kLong, 1, 0x200}}, 0);
    cases.push_back({"strip beyond the limit is not counted", t, 38});
  }
  {
    TiffBytes t(true, 2048, 9);
    cases.push_back({"odd first directory", t, 0});
    TiffBytes u(true, 2048, 8);
    u.Directory(8, {{256, kShort, 1, 4}}, 601);
    cases.push_back({"odd next directory", u, 0});
  }
  {
    TiffBytes t(true, 2048, 8);
    t.Directory(8, {{256, kShort, 1, 4}}, 8);
    cases.push_back({"directory pointing at itself", t, 0});
    TiffBytes u(true, 2048, 8);
    u.Directory(8, {{256, kShort, 1, 4}}, 600);
    u.Directory(600, {{256, kShort, 1, 4}}, 8);
    cases.push_back({"two directories in a loop", u, 0});
  }
  {
    TiffBytes t(true, 2048, 8);
    t.Directory(8, {{256, kShort, 1, 4}}, 0x8000002);
    cases.push_back({"next directory beyond the limit", t, 0});
    TiffBytes u(true, 2048, 0x8000002);
    cases.push_back({"first directory beyond the limit", u, 0});
  }
  {
    TiffBytes t(true, 1024, 8);
    t.Directory(8, {{256, kShort, 1, 4}}, 1200);
    cases.push_back({"next directory past the device", t, 0});
  }
  for (const Case& c : cases)
    EXPECT_EQ(Measured(c.tiff.Bytes(), kTif), c.size) << c.name;
}

TEST_F(TiffDetectors, RawAddsImageDataAndAcceptsALimitStopOnlyWithBoth) {
  struct Case {
    const char* name;
    TiffBytes tiff;
    int64_t size;  // 0: rejected
  };
  std::vector<Case> cases;
  {
    // 100 x 50 x 16 bits = 10000 bytes; big-endian shorts read as shorts.
    TiffBytes t(false, 2048, 8);
    t.Directory(8, {{256, kShort, 1, 100}, {257, kShort, 1, 50}, {258, kShort, 1, 16}}, 0);
    cases.push_back({"image size", t, 10000});
    // Bits per sample as an array of three.
    TiffBytes u(true, 2048, 8);
    u.Directory(8, {{256, kLong, 1, 100}, {257, kLong, 1, 50}, {258, kShort, 3, 600}}, 0);
    u.U16(600, 8);
    u.U16(602, 12);
    u.U16(604, 8);
    cases.push_back({"bits per sample array", u, 7500});
  }
  {
    TiffBytes t(true, 2048, 8);
    t.Directory(8, {{513, kLong, 1, 3000}, {514, kLong, 1, 2000}}, 0);
    cases.push_back({"JPEG preview", t, 5000});
    // A compressed image: its strips end before width x height x bits would.
    TiffBytes u(true, 2048, 8);
    u.Directory(8,
                {{256, kShort, 1, 100},
                 {257, kShort, 1, 50},
                 {258, kShort, 1, 16},
                 {273, kLong, 1, 1000},
                 {279, kLong, 1, 2000}},
                0);
    cases.push_back({"strips before the image size", u, 3000});
  }
  {
    // The chain leaves the raw limit: accepted on the image size and the data end.
    const std::vector<Field> image = {{256, kShort, 1, 100},
                                      {257, kShort, 1, 50},
                                      {258, kShort, 1, 16},
                                      {273, kLong, 1, 1000},
                                      {279, kLong, 1, 2000}};
    TiffBytes t(true, 2048, 8);
    t.Directory(8, image, 0x8000002);
    cases.push_back({"limit: data end above a quarter of the image", t, 3000});
    std::vector<Field> large = image;
    large[2].Value = 64;  // 40000 bytes, a quarter is 10000 >= 3000
    TiffBytes u(true, 2048, 8);
    u.Directory(8, large, 0x8000002);
    cases.push_back({"limit: image size", u, 40000});
    TiffBytes v(true, 2048, 8);
    v.Directory(8, {image[0], image[1], image[2]}, 0x8000002);
    cases.push_back({"limit without strips", v, 0});
  }
  {
    TiffBytes t(true, 2048, 8);
    t.Directory(8, {{256, kShort, 1, 4}}, 600);
    t.Directory(600, {{256, kShort, 1, 4}}, 8);
    cases.push_back({"loop", t, 0});
  }
  for (const Case& c : cases)
    EXPECT_EQ(Measured(c.tiff.Bytes(), kRaw), c.size) << c.name;
}

// A stream whose device marks everything from a position on as in use.
class AllocatedFrom : public SmartMemoryStream {
 public:
  AllocatedFrom(const std::vector<uint8_t>& bytes, int64_t from)
      : SmartMemoryStream(bytes), from_(from) {}
  bool IsAllocated() const override { return Position() >= from_; }

 private:
  int64_t from_;
};

TEST_F(TiffDetectors, DirectoryInAnAllocatedClusterRejects) {
  TiffBytes t(true, 4096, 8);
  t.Directory(8, {{256, kShort, 1, 4}}, 2048);
  t.Directory(2048, {{256, kShort, 1, 4}}, 0);
  AllocatedFrom stream(t.Bytes(), 2048);
  EXPECT_EQ(MeasureSmartFile(stream, kTif, nullptr).Acceptance, 0);
  Settings.sdtex = true;
  EXPECT_EQ(MeasureSmartFile(stream, kTif, nullptr).Size, 2066);
  Settings.sdtex = false;
}

// The samples: which type takes each, and its measured size (0: detected but rejected). A TIFF
// whose first directory lies at 8 is taken by the raw test, which runs before the TIFF test.
TEST_F(TiffDetectors, SamplesThroughTheRegistry) {
  if (!testing::NeedTestData())
    return;
  struct Case {
    const char* file;
    int32_t type;
    int64_t size;
  };
  const std::vector<Case> cases = {
      {"images/testTIFF.tif", kRaw, 25584},
      {"images/exiftool-ExifTool.tif", kRaw, 4864},
      {"images/exiftool-GeoTiff.tif", kTif, 2660},
      {"images/exiftool-BigTIFF.btf", kRaw, 0},  // 64-bit offsets: not walkable as a TIFF
      {"raw/exiftool-DNG.dng", kRaw, 13662},
      {"raw/exiftool-Nikon.nef", kRaw, 6188},
      {"raw/tika-testDNG.dng", kRaw, 1820},
      {"raw/tika-testNEF.nef", kRaw, 1986},
      {"raw/tika-testPEF.pef", kRaw, 1724},
      {"raw/tika-testARW.arw", kRaw, 0},  // next directory at 331, odd
      {"raw/tika-testCR2.cr2", kTif, 0},  // next directory at 187, odd
      // 8724 bytes: the last 18 ("Non-TIFF data test") are referenced by nothing.
      {"raw/exiftool-CanonRaw.cr2", kTif, 8706},
      // 3364 bytes: the last directory lies furthest; the size runs to its sector's end.
      {"raw/exiftool-PhaseOne.iiq", kTif, 3364},
      {"raw/exiftool-CanonRaw.cr3", 0, 0},
      {"raw/exiftool-CanonRaw.crw", 0, 0},
      {"raw/exiftool-FujiFilm.raf", 0, 0},
      {"raw/exiftool-Minolta.mrw", 0, 0},
      {"raw/exiftool-Panasonic.rw2", 0, 0},
      {"raw/exiftool-Sigma.x3f", 0, 0},
  };
  // Only the TIFF family: other units take some of these (CR3 is an ISO media file).
  EnableSmartFilters((int64_t{1} << kTif) | (int64_t{1} << kRaw));
  for (const Case& c : cases) {
    const std::string text =
        testing::ReadFileBytes(std::string(KESTORY_TESTDATA_DIR) + "/samples/" + c.file);
    // On a device the file is followed by the rest of its sector.
    std::vector<uint8_t> bytes(text.begin(), text.end());
    bytes.resize((bytes.size() + 511) / 512 * 512, 0);
    const int32_t type = Detected(bytes);
    EXPECT_EQ(type, c.type) << c.file;
    EXPECT_EQ(type == 0 ? 0 : Measured(bytes, type), c.size) << c.file;
  }
}

}  // namespace
}  // namespace kestory

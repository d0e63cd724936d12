// The EXIF reader: the four caption strings from JPEGs that exiftool wrote in both byte orders and
// from the shared sample, and hostile blocks (offsets and counts outside the block, segment
// lengths that lie) that leave strings empty instead of reading outside the data.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "preview/exif_reader.h"
#include "support/recording_front_end.h"
#include "support/shell_command.h"

namespace kestory {
namespace {

// Reads the whole file; a missing file gives an empty vector.
std::vector<uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

TEST(ExifReader, CaptionsOfJpegsExiftoolWroteInBothByteOrders) {
  // Returns early, and so passes, when either tool is reported missing.
  if (!testing::NeedTools("convert exiftool"))
    return;
  testing::TempDir folder;
  struct Case {
    const char* order;
    const char* model;
    std::vector<std::string> caption;
    bool big_endian;
  };
  // The camera line joins Make and Model with one space, so the leading space of " EOS 5D" gives
  // two spaces. An empty model leaves only the make.
  const Case cases[] = {
      {"MM",
       " EOS 5D",
       {"Description: Harbour at dusk", "Date: 2024:05:06 07:08:09", "Camera: Canon  EOS 5D"},
       true},
      {"II",
       "",
       {"Description: Harbour at dusk", "Date: 2024:05:06 07:08:09", "Camera: Canon"},
       false},
  };
  for (const Case& c : cases) {
    const std::string jpeg = folder.File(std::string("photo_") + c.order + ".jpg");
    // convert creates a plain picture, then exiftool writes the tags in the chosen byte order; MM
    // is big-endian and II is little-endian.
    const std::string command =
        "convert -size 32x24 xc:red " + jpeg +
        " && exiftool -q -overwrite_original -ExifByteOrder=" + c.order +
        " '-ImageDescription=Harbour at dusk' -Make=Canon '-Model=" + c.model +
        "' '-ModifyDate=2024:05:06 07:08:09' " + jpeg;
    ASSERT_EQ(std::system(command.c_str()), 0) << c.order;
    const std::vector<uint8_t> bytes = FileBytes(jpeg);
    TExif exif;
    ASSERT_TRUE(exif.Read(bytes)) << c.order;
    EXPECT_EQ(exif.BigEndian(), c.big_endian) << c.order;
    // The caption lists description, then date, then camera.
    EXPECT_EQ(ReadExifCaption(bytes), c.caption) << c.order;
  }
}

TEST(ExifReader, SharedSampleAndPicturesWithoutExif) {
  if (!testing::NeedTestData())
    return;
  if (!testing::NeedTools("convert"))
    return;
  const std::vector<uint8_t> sample =
      FileBytes(std::string(KESTORY_TESTDATA_DIR) + "/samples/images/testJPEG_EXIF.jpg");
  ASSERT_FALSE(sample.empty());
  TExif exif;
  ASSERT_TRUE(exif.Read(sample));
  EXPECT_FALSE(exif.Make().empty());
  testing::TempDir folder;
  const std::string stripped = folder.File("plain.jpg");
  // -strip removes all metadata, so the picture has no EXIF block.
  ASSERT_EQ(std::system(("convert -size 8x8 xc:blue -strip " + stripped).c_str()), 0);
  const std::vector<uint8_t> plain = FileBytes(stripped);
  ASSERT_FALSE(plain.empty());
  // The same TExif that read the sample successfully now returns false on a picture without EXIF.
  EXPECT_FALSE(exif.Read(plain));
  EXPECT_TRUE(ReadExifCaption(plain).empty());
}

// A JPEG with one APP1 segment whose TIFF block is given (little-endian offsets from its start).
std::vector<uint8_t> JpegWithTiff(const std::vector<uint8_t>& tiff, int length_adjust = 0) {
  // SOI followed by the APP1 marker.
  std::vector<uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xE1};
  // The segment length counts its own two bytes, the six "Exif\0\0" bytes and the TIFF block,
  // hence the 8; length_adjust makes that length lie.
  const size_t length = tiff.size() + 8 + static_cast<size_t>(length_adjust);
  jpeg.push_back(static_cast<uint8_t>(length >> 8));
  jpeg.push_back(static_cast<uint8_t>(length));
  for (char c : std::string("Exif\0\0", 6))
    jpeg.push_back(static_cast<uint8_t>(c));
  jpeg.insert(jpeg.end(), tiff.begin(), tiff.end());
  // EOI follows straight after the segment.
  jpeg.insert(jpeg.end(), {0xFF, 0xD9});
  return jpeg;
}

// Writes value little-endian in width bytes, first growing the vector with zero bytes if needed.
void Put(std::vector<uint8_t>& bytes, size_t at, uint32_t value, size_t width) {
  if (bytes.size() < at + width)
    bytes.resize(at + width);
  for (size_t i = 0; i < width; ++i)
    bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// II header, a directory at 8 with one entry (tag, count, value), then "Nikon\0" at 26.
std::vector<uint8_t> OneEntry(uint16_t tag, uint32_t count, uint32_t value, uint16_t entries = 1) {
  // Layout: the 8-byte header, the entry count at 8, a 12-byte entry at 10 to 21, the
  // next-directory link at 22 and the string at 26, for 32 bytes in total.
  std::vector<uint8_t> tiff = {'I', 'I', 42, 0};
  Put(tiff, 4, 8, 4);
  Put(tiff, 8, entries, 2);
  Put(tiff, 10, tag, 2);
  // Type 2 marks the value as an ASCII string.
  Put(tiff, 12, 2, 2);
  Put(tiff, 14, count, 4);
  Put(tiff, 18, value, 4);
  // A link of 0 means no further directory follows.
  Put(tiff, 22, 0, 4);
  for (char c : std::string("Nikon\0", 6))
    tiff.push_back(static_cast<uint8_t>(c));
  return tiff;
}

TEST(ExifReader, HostileBlocksLeaveStringsEmpty) {
  struct Case {
    const char* what;
    std::vector<uint8_t> jpeg;
    std::string make;
  };
  // Tag 271 is Make. For the inline case the count of 4 fits in the value field itself, and
  // 0x00584950 written little-endian is 'P', 'I', 'X' followed by a zero.
  const Case cases[] = {
      {"string at an offset", JpegWithTiff(OneEntry(271, 6, 26)), "Nikon"},
      {"inline string", JpegWithTiff(OneEntry(271, 4, 0x00584950)), "PIX"},
      {"offset past the block", JpegWithTiff(OneEntry(271, 6, 0x7FFFFFF0)), ""},
      {"count past the block", JpegWithTiff(OneEntry(271, 0xFFFFFFFF, 26)), ""},
      {"count 0", JpegWithTiff(OneEntry(271, 0, 26)), ""},
      {"directory past the block", JpegWithTiff([] {
         // Moves the first directory's offset far past the 32-byte block.
         std::vector<uint8_t> t = OneEntry(271, 6, 26);
         Put(t, 4, 0xFFFFFFF0, 4);
         return t;
       }()),
       ""},
      {"entry count 0 read as 100, ends at the block's end", JpegWithTiff(OneEntry(271, 6, 26, 0)),
       "Nikon"},
      {"segment length shorter than the block", JpegWithTiff(OneEntry(271, 6, 26), -20), ""},
      {"segment length longer than the data", JpegWithTiff(OneEntry(271, 6, 26), 4000), "Nikon"},
  };
  for (const Case& c : cases) {
    TExif exif;
    exif.Read(c.jpeg);
    EXPECT_EQ(exif.Make(), c.make) << c.what;
    // No case writes a Model entry.
    EXPECT_TRUE(exif.Model().empty()) << c.what;
  }
  TExif exif;
  // The length field is cut short after one byte.
  const std::vector<uint8_t> truncated = {0xFF, 0xD8, 0xFF, 0xE1, 0x00};
  EXPECT_FALSE(exif.Read(truncated));
  // An APP0 segment with length 0, which does not even cover its own two length bytes.
  const std::vector<uint8_t> zero_length = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x00, 0xFF, 0xE1};
  EXPECT_FALSE(exif.Read(zero_length));
}

}  // namespace
}  // namespace kestory

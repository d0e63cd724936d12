// The EXIF thumbnail reader: thumbnails exiftool stored in both byte orders come back byte for byte
// and decode; pictures without one, and crafted blocks whose second directory or thumbnail lies
// outside the block, loops back, or holds no JPEG, give none.
#include <gtest/gtest.h>

#include "support/shell_command.h"

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "preview/exif_reader.h"
#include "preview/pixel_image.h"
#include "support/recording_front_end.h"

namespace kestory {
namespace {

using testing::ReadFileBytes;
using testing::TempDir;

// Views the string's bytes without copying. At each call site the temporary from ReadFileBytes
// lives until the end of the full expression, which covers the read.
std::span<const uint8_t> Bytes(const std::string& data) {
  return {reinterpret_cast<const uint8_t*>(data.data()), data.size()};
}

TEST(ExifThumbnail, ThumbnailsExiftoolStoredInBothByteOrders) {
  if (!testing::NeedTools("convert exiftool"))
    return;
  TempDir folder;
  const std::string thumb = folder.File("thumb.jpg");
  // The thumbnail is stripped before embedding, and the extracted bytes must match this file
  // exactly.
  ASSERT_EQ(std::system(("convert -size 32x24 xc:blue -strip " + thumb).c_str()), 0);
  const std::string thumb_bytes = ReadFileBytes(thumb);
  for (const char* order : {"MM", "II"}) {
    const std::string photo = folder.File(std::string("photo_") + order + ".jpg");
    // The <= form makes exiftool set ThumbnailImage from the contents of the named file.
    const std::string command = "convert -size 160x120 xc:red " + photo +
                                " && exiftool -q -overwrite_original -ExifByteOrder=" + order +
                                " -Make=Canon '-ThumbnailImage<=" + thumb + "' " + photo;
    ASSERT_EQ(std::system(command.c_str()), 0) << order;
    std::string thumbnail;
    ASSERT_TRUE(ReadExifThumbnail(Bytes(ReadFileBytes(photo)), thumbnail)) << order;
    EXPECT_EQ(thumbnail, thumb_bytes) << order;
    const DecodedPicture picture = DecodeJpegPicture(thumbnail);
    EXPECT_EQ(picture.Width, 32) << order;
    EXPECT_EQ(picture.Height, 24) << order;
  }
}

TEST(ExifThumbnail, PicturesWithoutOne) {
  if (!testing::NeedTestData())
    return;
  if (!testing::NeedTools("convert exiftool"))
    return;
  TempDir folder;
  const std::string plain = folder.File("plain.jpg");
  const std::string exif_only = folder.File("exif.jpg");
  const std::string command = "convert -size 16x16 xc:red -strip " + plain + " && cp " + plain +
                              " " + exif_only + " && exiftool -q -overwrite_original -Make=Canon " +
                              exif_only;
  ASSERT_EQ(std::system(command.c_str()), 0);
  for (const std::string& path :
       {plain, exif_only,
        std::string(KESTORY_TESTDATA_DIR) + "/samples/images/testJPEG_EXIF.jpg"}) {
    // Filled beforehand so the check below proves that a failed read clears the output.
    std::string thumbnail = "left over";
    EXPECT_FALSE(ReadExifThumbnail(Bytes(ReadFileBytes(path)), thumbnail)) << path;
    EXPECT_TRUE(thumbnail.empty()) << path;
  }
}

// A TIFF structure written field by field in either byte order.
class Tiff {
 public:
  // The header is the byte-order mark followed by 42 in that order.
  explicit Tiff(bool big_endian) : big_(big_endian) {
    bytes_ = big_ ? std::string("MM\0\x2A", 4) : std::string("II\x2A\0", 4);
  }
  // Writes value into width bytes at at, zero-filling any gap first, and returns *this so calls
  // can be chained.
  Tiff& Put(size_t at, uint32_t value, size_t width) {
    if (bytes_.size() < at + width)
      bytes_.resize(at + width, '\0');
    for (size_t i = 0; i < width; ++i) {
      // Big-endian puts the most significant byte first: width 2 with 0x1234 writes 0x12 then
      // 0x34.
      const size_t shift = 8 * (big_ ? width - 1 - i : i);
      bytes_[at + i] = static_cast<char>(value >> shift);
    }
    return *this;
  }
  // A directory entry: tag, type, count, value.
  Tiff& Entry(size_t at, uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
    Put(at, tag, 2).Put(at + 2, type, 2).Put(at + 4, count, 4);
    // A SHORT value occupies the first two bytes of the four-byte value field, and the other two
    // are zero. In big-endian order that differs from writing a four-byte LONG.
    return type == 3 ? Put(at + 8, value, 2).Put(at + 10, 0, 2) : Put(at + 8, value, 4);
  }
  Tiff& Raw(size_t at, const std::string& data) {
    if (bytes_.size() < at + data.size())
      bytes_.resize(at + data.size(), '\0');
    // Overwrites the bytes in place after any growth; the rest of the structure is unchanged.
    bytes_.replace(at, data.size(), data);
    return *this;
  }
  const std::string& Bytes() const { return bytes_; }

 private:
  bool big_;
  std::string bytes_;
};

constexpr uint16_t kShort = 3;
constexpr uint16_t kLong = 4;
// The smallest JPEG marker pair, SOI then EOI, is 4 bytes long.
const std::string kThumbnail("\xFF\xD8\xFF\xD9", 4);

// IFD0 at 8 with one entry (Make), linking to IFD1 at 26, which holds the thumbnail's offset and
// length (entries at 28 and 40, next link at 52); the thumbnail at 60.
Tiff TwoDirectories(bool big_endian) {
  Tiff tiff(big_endian);
  // IFD0 at 8 holds one entry, so its link sits at 8 + 2 + 12 = 22 and points to IFD1 at 26.
  tiff.Put(4, 8, 4).Put(8, 1, 2).Entry(10, 271, 2, 4, 0x41424300).Put(22, 26, 4);
  // IFD1 has two entries, 0x0201 holding offset 60 and 0x0202 holding length 4. Its link at 26 + 2
  // + 24 = 52 is 0, which ends the chain, and bytes 56 to 59 stay zero.
  tiff.Put(26, 2, 2).Entry(28, 0x0201, kLong, 1, 60).Entry(40, 0x0202, kLong, 1, 4).Put(52, 0, 4);
  // The thumbnail fills bytes 60 to 63, so the block is 64 bytes long.
  tiff.Raw(60, kThumbnail);
  return tiff;
}

// A JPEG with one APP1 EXIF segment holding the structure; the segment's length can be made to
// lie, and bytes can follow the segment.
std::string JpegWith(const Tiff& tiff, int length_adjust = 0, const std::string& after = "") {
  const size_t length = tiff.Bytes().size() + 8 + static_cast<size_t>(length_adjust);
  // after sits between the block and EOI, but it is counted in the length only through
  // length_adjust.
  return std::string("\xFF\xD8\xFF\xE1", 4) + static_cast<char>(length >> 8) +
         static_cast<char>(length) + std::string("Exif\0\0", 6) + tiff.Bytes() + after +
         std::string("\xFF\xD9", 2);
}

TEST(ExifThumbnail, CraftedBlocks) {
  struct Case {
    const char* what;
    std::string jpeg;
    bool found;
  };
  // The crafted cases break one link at a time: a loop back to IFD0, entry counts of 0xFFFF, a
  // renamed tag, and 60 + 5 = 65 running past the 64 bytes. In the wrapping case, 60 + 0xFFFFFFFF
  // becomes 59 in 32 bits. One byte cannot be a JPEG, and a count of 2 or an ASCII type is
  // rejected.
  const Case cases[] = {
      {"little-endian", JpegWith(TwoDirectories(false)), true},
      {"big-endian", JpegWith(TwoDirectories(true)), true},
      {"values as SHORT",
       JpegWith(
           TwoDirectories(false).Entry(28, 0x0201, kShort, 1, 60).Entry(40, 0x0202, kShort, 1, 4)),
       true},
      {"no second directory", JpegWith(TwoDirectories(false).Put(22, 0, 4)), false},
      {"second directory is the first", JpegWith(TwoDirectories(false).Put(22, 8, 4)), false},
      {"second directory past the block", JpegWith(TwoDirectories(false).Put(22, 0xFFFFFFF0, 4)),
       false},
      {"second directory's entries past the block",
       JpegWith(TwoDirectories(false).Put(26, 0xFFFF, 2)), false},
      {"first directory's entries past the block",
       JpegWith(TwoDirectories(false).Put(8, 0xFFFF, 2)), false},
      {"first directory past the block", JpegWith(TwoDirectories(false).Put(4, 0xFFFFFFFF, 4)),
       false},
      {"no length", JpegWith(TwoDirectories(false).Entry(40, 0x0203, kLong, 1, 4)), false},
      {"no offset", JpegWith(TwoDirectories(false).Entry(28, 0x0103, kLong, 1, 60)), false},
      {"offset past the block",
       JpegWith(TwoDirectories(false).Entry(28, 0x0201, kLong, 1, 0xFFFFFFFE)), false},
      {"length past the block", JpegWith(TwoDirectories(false).Entry(40, 0x0202, kLong, 1, 5)),
       false},
      {"length wrapping past 2^32",
       JpegWith(TwoDirectories(false).Entry(40, 0x0202, kLong, 1, 0xFFFFFFFF)), false},
      {"length 1", JpegWith(TwoDirectories(false).Entry(40, 0x0202, kLong, 1, 1)), false},
      {"not a JPEG", JpegWith(TwoDirectories(false).Raw(60, "GIF8")), false},
      {"two values", JpegWith(TwoDirectories(false).Entry(40, 0x0202, kLong, 2, 4)), false},
      {"ASCII value", JpegWith(TwoDirectories(false).Entry(40, 0x0202, 2, 1, 4)), false},
      // The segment's length ends the block before the thumbnail, which follows in the data.
      {"thumbnail outside the segment", JpegWith(TwoDirectories(false), -4, kThumbnail), false},
      {"segment length past the data", JpegWith(TwoDirectories(false), 4000), true},
      {"first directory's link past the block",
       JpegWith(Tiff(false).Put(4, 8, 4).Put(8, 1, 2).Entry(10, 271, 2, 4, 0x41424300)), false},
  };
  for (const Case& c : cases) {
    std::string thumbnail;
    EXPECT_EQ(ReadExifThumbnail(Bytes(c.jpeg), thumbnail), c.found) << c.what;
    // On failure the output is left empty; on success it holds exactly the 4 thumbnail bytes.
    EXPECT_EQ(thumbnail, c.found ? kThumbnail : "") << c.what;
  }
}

}  // namespace
}  // namespace kestory

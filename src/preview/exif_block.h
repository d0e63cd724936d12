// Where a JPEG keeps its EXIF block, and the byte-order-aware reads of its TIFF structure: shared
// by the caption reader (TExif) and the thumbnail reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/big_endian.h"
#include "platform/little_endian.h"

namespace kestory {

struct ExifBlock {
  bool Found = false;             // the data holds an APP1 "Exif" segment
  std::span<const uint8_t> Tiff;  // its TIFF structure, up to the segment's end (or the data's)
};

// The first APP1 segment whose identifier is "Exif", found by walking the segments from offset 2.
ExifBlock FindExifBlock(std::span<const uint8_t> jpeg);

// Offsets in a TIFF structure: the header's byte order, and the first directory's offset.
constexpr size_t kTiffFirstDirectoryOffset = 4;
// A directory: an entry count, the entries, then the next directory's offset.
constexpr size_t kTiffEntryCountBytes = 2;
constexpr size_t kTiffEntryBytes = 12;
constexpr size_t kTiffEntryType = 2;
constexpr size_t kTiffEntryCount = 4;
constexpr size_t kTiffEntryValue = 8;

// Fields of a TIFF structure in its byte order ("MM" big-endian, anything else little-endian); a
// field outside the structure reads as 0.
class TiffFields {
 public:
  explicit TiffFields(std::span<const uint8_t> tiff)
      : bytes_(tiff), big_(tiff.size() >= 2 && tiff[0] == 'M' && tiff[1] == 'M') {}
  bool BigEndian() const { return big_; }
  uint16_t U16(size_t offset) const {
    return big_ ? platform::ReadBe16(bytes_, offset) : platform::ReadLe16(bytes_, offset);
  }
  uint32_t U32(size_t offset) const {
    return big_ ? platform::ReadBe32(bytes_, offset) : platform::ReadLe32(bytes_, offset);
  }

 private:
  std::span<const uint8_t> bytes_;
  bool big_;
};

}  // namespace kestory

// ReadExifThumbnail: the JPEG thumbnail of an EXIF block. The block's first directory describes the
// picture; the directory it links to (the second) describes the thumbnail, whose bytes lie in the
// block at the JPEGInterchangeFormat offset, JPEGInterchangeFormatLength long.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "preview/exif_block.h"
#include "preview/exif_reader.h"

namespace kestory {
namespace {

constexpr uint16_t kTagThumbnailOffset = 0x0201;  // JPEGInterchangeFormat
constexpr uint16_t kTagThumbnailLength = 0x0202;  // JPEGInterchangeFormatLength
constexpr uint16_t kTypeShort = 3;
constexpr uint16_t kTypeLong = 4;

// A thumbnail is a JPEG: it starts with the start-of-image marker.
constexpr uint8_t kJpegStart[] = {0xFF, 0xD8};

// The directory's entries and where the offset of the next directory is stored, when its entries
// lie wholly inside the structure.
struct Directory {
  size_t Entries = 0;
  uint16_t Count = 0;
  size_t NextOffsetAt = 0;
};

std::optional<Directory> DirectoryAt(const TiffFields& fields, size_t size, size_t offset) {
  if (offset > size || size - offset < kTiffEntryCountBytes)
    return std::nullopt;
  Directory directory;
  directory.Count = fields.U16(offset);
  directory.Entries = offset + kTiffEntryCountBytes;
  directory.NextOffsetAt = directory.Entries + size_t{directory.Count} * kTiffEntryBytes;
  if (directory.NextOffsetAt > size)
    return std::nullopt;
  return directory;
}

// The value of a directory's entry with the tag, when it is one number (a LONG, or a SHORT).
std::optional<uint32_t> NumberOf(const TiffFields& fields, const Directory& directory,
                                 uint16_t tag) {
  for (uint16_t i = 0; i < directory.Count; ++i) {
    const size_t entry = directory.Entries + size_t{i} * kTiffEntryBytes;
    if (fields.U16(entry) != tag)
      continue;
    if (fields.U32(entry + kTiffEntryCount) != 1)
      return std::nullopt;
    switch (fields.U16(entry + kTiffEntryType)) {
      case kTypeLong:
        return fields.U32(entry + kTiffEntryValue);
      case kTypeShort:
        return fields.U16(entry + kTiffEntryValue);
      default:
        return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace

bool ReadExifThumbnail(std::span<const uint8_t> jpeg, std::string& thumbnail) {
  thumbnail.clear();
  const std::span<const uint8_t> tiff = FindExifBlock(jpeg).Tiff;
  const TiffFields fields(tiff);
  const uint32_t first_offset = fields.U32(kTiffFirstDirectoryOffset);
  const std::optional<Directory> first = DirectoryAt(fields, tiff.size(), first_offset);
  if (!first)
    return false;
  if (first->NextOffsetAt + sizeof(uint32_t) > tiff.size())
    return false;
  const uint32_t second_offset = fields.U32(first->NextOffsetAt);
  // 0 ends the chain; a link back to the first directory is a loop.
  if (second_offset == 0 || second_offset == first_offset)
    return false;
  const std::optional<Directory> second = DirectoryAt(fields, tiff.size(), second_offset);
  if (!second)
    return false;
  const std::optional<uint32_t> offset = NumberOf(fields, *second, kTagThumbnailOffset);
  const std::optional<uint32_t> length = NumberOf(fields, *second, kTagThumbnailLength);
  if (!offset || !length || *offset > tiff.size() || *length > tiff.size() - *offset ||
      *length < sizeof(kJpegStart))
    return false;
  const std::span<const uint8_t> bytes = tiff.subspan(*offset, *length);
  if (bytes[0] != kJpegStart[0] || bytes[1] != kJpegStart[1])
    return false;
  thumbnail.assign(bytes.begin(), bytes.end());
  return true;
}

}  // namespace kestory

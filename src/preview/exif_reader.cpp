#include "preview/exif_reader.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "app/text_ids.h"
#include "app/texts.h"
#include "preview/exif_block.h"

namespace kestory {
namespace {

// JPEG segments: FF, the marker, a big-endian length that counts itself but not the FF and marker.
constexpr uint8_t kMarkerLead = 0xFF;
constexpr uint8_t kApp1 = 0xE1;
constexpr size_t kFirstSegment = 2;  // after the start-of-image marker
constexpr size_t kSegmentLength = 2;
// An EXIF segment: "Exif", two zero bytes, then the TIFF header.
constexpr size_t kExifIdentifier = 4;
constexpr std::string_view kExifName = "Exif";
constexpr size_t kTiffHeader = 10;
// The caption's directory entries hold the value itself when it fits in four bytes.
constexpr size_t kInlineValueBytes = 4;
// A directory that says it has no entries is read as one of this many (the first entry with tag
// 0 ends it).
constexpr uint32_t kEntriesWhenZero = 100;

constexpr uint16_t kTagDescription = 270;
constexpr uint16_t kTagMake = 271;
constexpr uint16_t kTagModel = 272;
constexpr uint16_t kTagDateTime = 306;

// At most count - 1 bytes up to a zero byte, without trailing blanks and control characters.
std::string AsciiValue(std::span<const uint8_t> bytes, size_t at, uint32_t count) {
  if (count == 0 || at > bytes.size())
    return {};
  const size_t wanted = static_cast<size_t>(count) - 1;
  if (wanted > bytes.size() - at)
    return {};
  std::string text;
  for (size_t i = 0; i < wanted; ++i) {
    const auto c = static_cast<char>(bytes[at + i]);
    text += c;
    if (c == '\0')
      break;
  }
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ')
    text.pop_back();
  return text;
}

std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos)
    return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

void TExif::Reset() {
  description_.clear();
  make_.clear();
  model_.clear();
  date_time_.clear();
  big_endian_ = false;
}

ExifBlock FindExifBlock(std::span<const uint8_t> jpeg) {
  size_t at = kFirstSegment;
  while (at + 1 < jpeg.size() && jpeg[at] == kMarkerLead) {
    const uint8_t marker = jpeg[at + 1];
    const size_t length = platform::ReadBe16(jpeg, at + kSegmentLength);
    const size_t identifier = at + kExifIdentifier;
    if (marker == kApp1 && identifier + kExifName.size() + 1 <= jpeg.size() &&
        std::memcmp(jpeg.data() + identifier, kExifName.data(), kExifName.size()) == 0 &&
        jpeg[identifier + kExifName.size()] == 0) {
      // The TIFF structure runs to the segment's end (or the data's, when the length lies).
      const size_t start = at + kTiffHeader;
      const size_t end = std::min(jpeg.size(), at + 2 + length);
      ExifBlock block;
      block.Found = true;
      if (start < end)
        block.Tiff = jpeg.subspan(start, end - start);
      return block;
    }
    if (length < kSegmentLength)
      return {};
    at += length + 2;
  }
  return {};
}

bool TExif::Read(std::span<const uint8_t> jpeg) {
  Reset();
  const ExifBlock block = FindExifBlock(jpeg);
  if (!block.Tiff.empty())
    ReadDirectory(block.Tiff);
  return block.Found;
}

void TExif::ReadDirectory(std::span<const uint8_t> tiff) {
  const TiffFields fields(tiff);
  big_endian_ = fields.BigEndian();
  const size_t directory = fields.U32(kTiffFirstDirectoryOffset);
  if (directory + kTiffEntryCountBytes > tiff.size())
    return;
  uint32_t count = fields.U16(directory);
  if (count == 0)
    count = kEntriesWhenZero;
  for (uint32_t i = 0; i < count; ++i) {
    const size_t entry = directory + kTiffEntryCountBytes + size_t{i} * kTiffEntryBytes;
    if (entry + kTiffEntryBytes > tiff.size())
      return;
    const uint16_t tag = fields.U16(entry);
    if (tag == 0)
      return;
    std::string* target = nullptr;
    switch (tag) {
      case kTagDescription:
        target = &description_;
        break;
      case kTagMake:
        target = &make_;
        break;
      case kTagModel:
        target = &model_;
        break;
      case kTagDateTime:
        target = &date_time_;
        break;
      default:
        continue;
    }
    const uint32_t value_count = fields.U32(entry + kTiffEntryCount);
    const size_t value_at = value_count <= kInlineValueBytes ? entry + kTiffEntryValue
                                                             : fields.U32(entry + kTiffEntryValue);
    *target = AsciiValue(tiff, value_at, value_count);
  }
}

std::vector<std::string> ReadExifCaption(std::span<const uint8_t> jpeg) {
  TExif exif;
  exif.Read(jpeg);
  std::vector<std::string> lines;
  if (!exif.Description().empty())
    lines.push_back(UiText(text::kExifDescription, exif.Description()));
  if (!exif.DateTime().empty())
    lines.push_back(UiText(text::kExifDate, exif.DateTime()));
  if (!exif.Make().empty() || !exif.Model().empty())
    lines.push_back(UiText(text::kExifCamera, Trimmed(exif.Make() + " " + exif.Model())));
  return lines;
}

}  // namespace kestory

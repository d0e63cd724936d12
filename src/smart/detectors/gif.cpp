// The content detector of GIF pictures.
//
// A GIF file is a 6-byte header ("GIF87a", "GIF89a"), a 7-byte logical screen descriptor (16-bit
// little-endian width and height, flags, background, aspect) with an optional global colour
// table, then blocks until the trailer byte 3B: extensions (21, label, sub-blocks) and images
// (2C, a 9-byte descriptor, an optional local colour table, the LZW code size, sub-blocks). A run
// of sub-blocks is a size byte and that many bytes, repeated until a size of 0. The walk steps
// through the blocks, so the trailer is never looked for inside compressed data.
#include "app/text_ids.h"
#include "smart/detectors/detectors.h"
#include "smart/detectors/picture_read_ahead.h"
#include "smart/measure_rules.h"
#include "smart/smart_filters.h"

namespace kestory {
namespace {

// The logical screen descriptor.
constexpr int64_t kWidth = 6;
constexpr int64_t kHeight = 8;
constexpr int64_t kScreenFlags = 10;
constexpr int64_t kScreenEnd = 13;
// The image descriptor, from its 2C.
constexpr int64_t kImageFlags = 9;
constexpr int64_t kImageDescriptorSize = 10;
// A colour table flag and the table's size exponent in the flags of either descriptor.
constexpr uint8_t kColourTableFlag = 0x80;
constexpr uint8_t kColourTableSizeMask = 0x07;

constexpr uint8_t kExtension = 0x21;
constexpr uint8_t kImage = 0x2C;
constexpr uint8_t kTrailer = 0x3B;

constexpr int64_t kSector = 512;
constexpr int64_t kReadUnit = 0x100000;
constexpr int64_t kLargestFile = 0x800000;

bool Detect(SmartStream& stream, const uint8_t* bytes, int32_t count) {
  (void)stream;
  return count > 3 && bytes[0] == 'G' && bytes[1] == 'I' && bytes[2] == 'F' && bytes[3] == '8';
}

int64_t ColourTableSize(uint8_t flags) {
  if ((flags & kColourTableFlag) == 0)
    return 0;
  return int64_t{3} << ((flags & kColourTableSizeMask) + 1);
}

// Steps over a run of sub-blocks starting at p; false when the file ends inside it.
bool SkipSubBlocks(PictureReadAhead& file, int64_t& p) {
  while (true) {
    file.Release(p);
    if (!file.Fetch(p + 1))
      return false;
    const uint8_t size = file.Byte(p);
    p += 1;
    if (size == 0)
      return true;
    p += size;
  }
}

SmartMeasure Measure(SmartStream& stream, int32_t type_id, TScanThread* scan) {
  (void)type_id;
  StreamPositionScope scope(stream);
  MeasureRules rules(stream, scan);
  PictureReadAhead file(stream, rules, kReadUnit, kLargestFile);
  if (!file.Fetch(kSector))
    return {};
  const uint16_t width = file.Le16(kWidth);
  const uint16_t height = file.Le16(kHeight);
  // The sides are 16-bit fields: any value but 0 is a picture's.
  if (width < 1 || height < 1)
    return {};

  int64_t p = kScreenEnd + ColourTableSize(file.Byte(kScreenFlags));
  while (true) {
    file.Release(p);
    if (!file.Fetch(p + 1))
      return {};
    const uint8_t block = file.Byte(p);
    if (block == kTrailer)
      return {p + 1, 0, kSmartAccepted};
    if (block == kExtension) {
      p += 2;  // introducer and label
    } else if (block == kImage) {
      if (!file.Fetch(p + kImageDescriptorSize))
        return {};
      p += kImageDescriptorSize + ColourTableSize(file.Byte(p + kImageFlags));
      p += 1;  // LZW minimum code size
    } else {
      return {};
    }
    if (!SkipSubBlocks(file, p))
      return {};
  }
}

}  // namespace

void RegisterGifDetector() {
  {
    TSmartFilterInfo info;
    info.Detect = Detect;
    info.Measure = Measure;
    info.Description = text::kSmartTypeGif;
    info.TypeId = 4;
    info.Order = 4;
    info.MaxSize = 0x800000;
    info.SkipFound = true;
    info.DefaultExt = "GIF";
    info.Extensions = {"GIF"};
    info.Group = kSmartGroupImages;
    info.LeadBytes = {'G'};
    RegisterSmartFilter(info);
  }
}

}  // namespace kestory

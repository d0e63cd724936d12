// The content detector of Windows bitmaps.
//
// A bitmap begins with a 14-byte file header ("BM", the file size, two reserved words, the offset
// of the pixels) followed by an information header whose 32-bit width and height come at file
// offsets 18 and 22. The file size field says where the file ends.
#include "app/text_ids.h"
#include "smart/detectors/detectors.h"
#include "smart/detectors/picture_read_ahead.h"
#include "smart/measure_rules.h"
#include "smart/smart_filters.h"

namespace kestory {
namespace {

constexpr int64_t kFileSize = 2;
constexpr int64_t kWidth = 18;
constexpr int64_t kHeight = 22;
// The header fields read lie inside the file.
constexpr int64_t kSmallestFile = kHeight + 4;
constexpr int64_t kSector = 512;
constexpr int64_t kLargestFile = 0x2000000;
// Panoramas and scans run to tens of thousands of pixels a side.
constexpr int32_t kLargestSide = 65535;

bool Detect(SmartStream& stream, const uint8_t* bytes, int32_t count) {
  (void)stream;
  return count > 1 && bytes[0] == 'B' && bytes[1] == 'M';
}

SmartMeasure Measure(SmartStream& stream, int32_t type_id, TScanThread* scan) {
  (void)type_id;
  StreamPositionScope scope(stream);
  MeasureRules rules(stream, scan);
  PictureReadAhead header(stream, rules, kSector, kSector);
  if (!header.Fetch(kSector))
    return {};
  const int64_t size = header.Le32(kFileSize);
  if (size < kSmallestFile || size > kLargestFile)
    return {};
  // Width and height are signed: a negative height marks a top-down bitmap, which is not taken.
  const auto width = static_cast<int32_t>(header.Le32(kWidth));
  const auto height = static_cast<int32_t>(header.Le32(kHeight));
  if (width < 1 || width > kLargestSide || height < 1 || height > kLargestSide)
    return {};
  return {size, 0, kSmartAccepted};
}

}  // namespace

void RegisterBmpDetector() {
  {
    TSmartFilterInfo info;
    info.Detect = Detect;
    info.Measure = Measure;
    info.Description = text::kSmartTypeBmp;
    info.TypeId = 2;
    info.Order = 2;
    info.MaxSize = 0x2000000;
    info.SkipFound = false;
    info.DefaultExt = "BMP";
    info.Extensions = {"BMP"};
    info.Group = kSmartGroupImages;
    info.LeadBytes = {'B'};
    RegisterSmartFilter(info);
  }
}

}  // namespace kestory

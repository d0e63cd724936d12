// The content detector of TIFF pictures.
#include "smart/detectors/detectors.h"

#include <cstring>

#include "app/text_ids.h"
#include "smart/detectors/tiff_directory_walk.h"
#include "smart/smart_filters.h"

namespace kestory {
namespace {

// Offsets and positions followed from the start of the file.
constexpr int64_t kTiffLimit = 0x8000000;
constexpr uint8_t kLittleEndianMark[4] = {0x49, 0x49, 0x2A, 0x00};  // "II", 42
constexpr uint8_t kBigEndianMark[4] = {0x4D, 0x4D, 0x00, 0x2A};     // "MM", 42

bool Detect(SmartStream& stream, const uint8_t* bytes, int32_t count) {
  (void)stream;
  if (count < 4)
    return false;
  return std::memcmp(bytes, kLittleEndianMark, 4) == 0 ||
         std::memcmp(bytes, kBigEndianMark, 4) == 0;
}

// The file ends where its furthest directory, value or image data ends (see the walk); a chain
// that leaves the limit is not taken.
SmartMeasure Measure(SmartStream& stream, int32_t type_id, TScanThread* scan) {
  (void)type_id;
  const TiffWalkResult walk = WalkTiffDirectories(stream, kTiffLimit, scan);
  if (walk.End != TiffWalkEnd::kLastDirectory || walk.Size <= 0)
    return {};
  return {walk.Size, 0, kSmartAccepted};
}

}  // namespace

void RegisterTiffDetector() {
  {
    TSmartFilterInfo info;
    info.Detect = Detect;
    info.Measure = Measure;
    info.Description = text::kSmartTypeTif;
    info.TypeId = 5;
    info.Order = 21;
    info.MaxSize = 0x8000000;
    info.SkipFound = false;
    info.DefaultExt = "TIF";
    info.Extensions = {"TIF"};
    info.Group = kSmartGroupImages;
    info.LeadBytes = {'I', 'M'};
    RegisterSmartFilter(info);
  }
}

}  // namespace kestory

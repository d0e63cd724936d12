// The content detector of Windows bitmaps.
#include "smart/detectors/detectors.h"

#include "app/text_ids.h"
#include "smart/smart_filters.h"

namespace kestory {
namespace {

bool Detect(SmartStream& stream, const uint8_t* bytes, int32_t count) {
  (void)stream;
  (void)bytes;
  (void)count;
  return false;
}

SmartMeasure Measure(SmartStream& stream, int32_t type_id, TScanThread* scan) {
  (void)stream;
  (void)type_id;
  (void)scan;
  return {};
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

// The content detector of PNG pictures.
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

void RegisterPngDetector() {
  {
    TSmartFilterInfo info;
    info.Detect = Detect;
    info.Measure = Measure;
    info.Description = text::kSmartTypePng;
    info.TypeId = 3;
    info.Order = 3;
    info.MaxSize = 0x1000000;
    info.SkipFound = true;
    info.DefaultExt = "PNG";
    info.Extensions = {"PNG"};
    info.Group = kSmartGroupImages;
    info.LeadBytes = {0x89};
    RegisterSmartFilter(info);
  }
}

}  // namespace kestory

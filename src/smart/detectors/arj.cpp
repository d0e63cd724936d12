// The content detector of ARJ archives.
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

void RegisterArjDetector() {
  {
    TSmartFilterInfo info;
    info.Detect = Detect;
    info.Measure = Measure;
    info.Description = text::kSmartTypeArj;
    info.TypeId = 16;
    info.Order = 16;
    info.MaxSize = 0x8000000;
    info.SkipFound = true;
    info.DefaultExt = "ARJ";
    info.Extensions = {"ARJ"};
    info.Group = kSmartGroupArchives;
    info.LeadBytes = {0x60};
    RegisterSmartFilter(info);
  }
}

}  // namespace kestory

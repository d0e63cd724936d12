// The content detector of RAR archives (the RAR 1.5-4 format).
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

void RegisterRarDetector() {
  {
    TSmartFilterInfo info;
    info.Detect = Detect;
    info.Measure = Measure;
    info.Description = text::kSmartTypeRar;
    info.TypeId = 17;
    info.Order = 17;
    info.MaxSize = kSmartUnlimitedSize;
    info.SkipFound = true;
    info.DefaultExt = "RAR";
    info.Extensions = {"RAR"};
    info.Group = kSmartGroupArchives;
    info.LeadBytes = {'R'};
    RegisterSmartFilter(info);
  }
}

}  // namespace kestory

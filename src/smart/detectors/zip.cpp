// The content detector of ZIP archives, found at their end record.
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

void RegisterZipDetector() {
  {
    TSmartFilterInfo info;
    info.Detect = Detect;
    info.Measure = Measure;
    info.Description = text::kSmartTypeZip;
    info.TypeId = 15;
    info.Order = 15;
    info.MaxSize = kSmartUnlimitedSize;
    info.SkipFound = false;
    info.DefaultExt = "ZIP";
    info.Extensions = {"ZIP", "ZIPX"};
    info.Group = kSmartGroupArchives;
    RegisterSmartFilter(info);
  }
}

}  // namespace kestory

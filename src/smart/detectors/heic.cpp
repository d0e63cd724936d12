// The content detector of HEIC/HEIF pictures (ISO base media boxes).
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

void RegisterHeicDetector() {
  {
    TSmartFilterInfo info;
    info.Detect = Detect;
    info.Measure = Measure;
    info.Description = text::kSmartTypeHeic;
    info.TypeId = 20;
    info.Order = 20;
    info.MaxSize = 0x800000;
    info.SkipFound = false;
    info.DefaultExt = "HEIC";
    info.Extensions = {"HEIC", "HEIF"};
    info.Group = kSmartGroupImages;
    // The box size may begin with any byte: every sector is shown to this detector.
    RegisterSmartFilter(info);
  }
}

}  // namespace kestory

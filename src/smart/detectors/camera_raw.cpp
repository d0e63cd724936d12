// The content detector of camera raw pictures (TIFF-structured: ARW, DNG, ORF, PEF).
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

void RegisterCameraRawDetector() {
  {
    TSmartFilterInfo info;
    info.Detect = Detect;
    info.Measure = Measure;
    info.Description = text::kSmartTypeRaw;
    info.TypeId = 21;
    info.Order = 5;
    info.MaxSize = 0x4000000;
    info.SkipFound = false;
    info.DefaultExt = "RAW";
    info.Extensions = {"ARW", "DNG", "ORF", "PEF"};
    info.Group = kSmartGroupImages;
    info.LeadBytes = {'I', 'M'};
    RegisterSmartFilter(info);
  }
}

}  // namespace kestory

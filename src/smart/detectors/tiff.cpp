// The content detector of TIFF pictures.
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

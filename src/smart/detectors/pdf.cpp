// The content detector of PDF documents.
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

void RegisterPdfDetector() {
  {
    TSmartFilterInfo info;
    info.Detect = Detect;
    info.Measure = Measure;
    info.Description = text::kSmartTypePdf;
    info.TypeId = 19;
    info.Order = 19;
    info.MaxSize = 0x10000000;
    info.SkipFound = false;
    info.DefaultExt = "PDF";
    info.Extensions = {"PDF"};
    info.Group = kSmartGroupOtherDocuments;
    RegisterSmartFilter(info);
  }
}

}  // namespace kestory

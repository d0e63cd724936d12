// The content detector of JPEG pictures (JFIF, EXIF).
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

void RegisterJpegDetector() {
  {
    TSmartFilterInfo info;
    info.Detect = Detect;
    info.Measure = Measure;
    info.Description = text::kSmartTypeJpeg;
    info.TypeId = 1;
    info.Order = 1;
    info.MaxSize = 0x1000000;
    info.SkipFound = true;
    info.DefaultExt = "JPG";
    info.Extensions = {"JPG", "JPEG"};
    info.Group = kSmartGroupImages;
    info.LeadBytes = {0xFF};
    RegisterSmartFilter(info);
  }
}

}  // namespace kestory

// The content detector of GIF pictures.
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

void RegisterGifDetector() {
  {
    TSmartFilterInfo info;
    info.Detect = Detect;
    info.Measure = Measure;
    info.Description = text::kSmartTypeGif;
    info.TypeId = 4;
    info.Order = 4;
    info.MaxSize = 0x800000;
    info.SkipFound = true;
    info.DefaultExt = "GIF";
    info.Extensions = {"GIF"};
    info.Group = kSmartGroupImages;
    info.LeadBytes = {'G'};
    RegisterSmartFilter(info);
  }
}

}  // namespace kestory

// The content detector of 7z archives.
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

void RegisterSevenZipDetector() {
  {
    TSmartFilterInfo info;
    info.Detect = Detect;
    info.Measure = Measure;
    info.Description = text::kSmartType7z;
    info.TypeId = 18;
    info.Order = 18;
    info.MaxSize = kSmartUnlimitedSize;
    info.SkipFound = false;
    info.DefaultExt = "7Z";
    info.Extensions = {"7Z"};
    info.Group = kSmartGroupArchives;
    info.LeadBytes = {'7'};
    RegisterSmartFilter(info);
  }
}

}  // namespace kestory

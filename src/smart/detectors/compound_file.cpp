// The content detector of Office compound files (DOC, XLS, PPT).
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

void RegisterCompoundFileDetectors() {
  {
    TSmartFilterInfo info;
    info.Detect = Detect;
    info.Measure = Measure;
    info.Description = text::kSmartTypeDoc;
    info.TypeId = 6;
    info.Order = 6;
    info.MaxSize = kSmartUnlimitedSize;
    info.SkipFound = true;
    info.DefaultExt = "DOC";
    info.Extensions = {"DOC"};
    info.Group = kSmartGroupMsOffice;
    info.LeadBytes = {0xD0};
    RegisterSmartFilter(info);
  }
  {
    TSmartFilterInfo info;
    info.Detect = Detect;
    info.Measure = Measure;
    info.Description = text::kSmartTypeXls;
    info.TypeId = 7;
    info.Order = 7;
    info.MaxSize = kSmartUnlimitedSize;
    info.SkipFound = true;
    info.DefaultExt = "XLS";
    info.Extensions = {"XLS"};
    info.Group = kSmartGroupMsOffice;
    info.LeadBytes = {0xD0};
    RegisterSmartFilter(info);
  }
  {
    TSmartFilterInfo info;
    info.Detect = Detect;
    info.Measure = Measure;
    info.Description = text::kSmartTypePpt;
    info.TypeId = 8;
    info.Order = 8;
    info.MaxSize = kSmartUnlimitedSize;
    info.SkipFound = true;
    info.DefaultExt = "PPT";
    info.Extensions = {"PPT"};
    info.Group = kSmartGroupMsOffice;
    info.LeadBytes = {0xD0};
    RegisterSmartFilter(info);
  }
}

}  // namespace kestory

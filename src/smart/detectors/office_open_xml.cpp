// The content detector of Office Open XML packages (DOCX, XLSX, PPTX).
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

void RegisterOfficeOpenXmlDetectors() {
  {
    TSmartFilterInfo info;
    info.Detect = Detect;
    info.Measure = Measure;
    info.Description = text::kSmartTypeDocx;
    info.TypeId = 9;
    info.Order = 9;
    info.MaxSize = 0x4000000;
    info.SkipFound = true;
    info.DefaultExt = "DOCX";
    info.Extensions = {"DOCX"};
    info.Group = kSmartGroupMsOffice;
    info.LeadBytes = {'P'};
    RegisterSmartFilter(info);
  }
  {
    TSmartFilterInfo info;
    info.Detect = Detect;
    info.Measure = Measure;
    info.Description = text::kSmartTypeXlsx;
    info.TypeId = 10;
    info.Order = 10;
    info.MaxSize = 0x4000000;
    info.SkipFound = true;
    info.DefaultExt = "XLSX";
    info.Extensions = {"XLSX"};
    info.Group = kSmartGroupMsOffice;
    info.LeadBytes = {'P'};
    RegisterSmartFilter(info);
  }
  {
    TSmartFilterInfo info;
    info.Detect = Detect;
    info.Measure = Measure;
    info.Description = text::kSmartTypePptx;
    info.TypeId = 11;
    info.Order = 11;
    info.MaxSize = 0x4000000;
    info.SkipFound = true;
    info.DefaultExt = "PPTX";
    info.Extensions = {"PPTX"};
    info.Group = kSmartGroupMsOffice;
    info.LeadBytes = {'P'};
    RegisterSmartFilter(info);
  }
}

}  // namespace kestory

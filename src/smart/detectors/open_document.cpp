// The content detector of OpenDocument packages (ODT, ODS, ODP).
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

void RegisterOpenDocumentDetectors() {
  {
    TSmartFilterInfo info;
    info.Detect = Detect;
    info.Measure = Measure;
    info.Description = text::kSmartTypeOdt;
    info.TypeId = 12;
    info.Order = 12;
    info.MaxSize = 0x4000000;
    info.SkipFound = true;
    info.DefaultExt = "ODT";
    info.Extensions = {"ODT"};
    info.Group = kSmartGroupOpenOffice;
    info.LeadBytes = {'P'};
    RegisterSmartFilter(info);
  }
  {
    TSmartFilterInfo info;
    info.Detect = Detect;
    info.Measure = Measure;
    info.Description = text::kSmartTypeOds;
    info.TypeId = 13;
    info.Order = 13;
    info.MaxSize = 0x4000000;
    info.SkipFound = true;
    info.DefaultExt = "ODS";
    info.Extensions = {"ODS"};
    info.Group = kSmartGroupOpenOffice;
    info.LeadBytes = {'P'};
    RegisterSmartFilter(info);
  }
  {
    TSmartFilterInfo info;
    info.Detect = Detect;
    info.Measure = Measure;
    info.Description = text::kSmartTypeOdp;
    info.TypeId = 14;
    info.Order = 14;
    info.MaxSize = 0x4000000;
    info.SkipFound = true;
    info.DefaultExt = "ODP";
    info.Extensions = {"ODP"};
    info.Group = kSmartGroupOpenOffice;
    info.LeadBytes = {'P'};
    RegisterSmartFilter(info);
  }
}

}  // namespace kestory

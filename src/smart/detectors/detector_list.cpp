/*
 * Builds the full set of content detectors: the registry is cleared, each format's registration
 * function is called in one fixed sequence, and the default scan mask is then set from
 * SmartGroupMask(0).
 */
#include "smart/detectors/detectors.h"

#include "app/settings.h"
#include "smart/smart_filters.h"

namespace kestory {

void RegisterSmartDetectors() {
  ClearSmartFilters();
  RegisterJpegDetector();
  RegisterBmpDetector();
  RegisterPngDetector();
  RegisterGifDetector();
  RegisterCameraRawDetector();
  RegisterCompoundFileDetectors();
  RegisterOfficeOpenXmlDetectors();
  RegisterOpenDocumentDetectors();
  RegisterZipDetector();
  RegisterArjDetector();
  RegisterRarDetector();
  RegisterSevenZipDetector();
  RegisterPdfDetector();
  RegisterHeicDetector();
  RegisterTiffDetector();
  DefaultSmartScanMask = static_cast<int32_t>(SmartGroupMask(0));
}

}  // namespace kestory

// The registration of each content detector, one source file per format (detectors/*.cpp).
#pragma once

namespace kestory {

void RegisterJpegDetector();
void RegisterBmpDetector();
void RegisterPngDetector();
void RegisterGifDetector();
void RegisterCameraRawDetector();
void RegisterCompoundFileDetectors();
void RegisterOfficeOpenXmlDetectors();
void RegisterOpenDocumentDetectors();
void RegisterZipDetector();
void RegisterArjDetector();
void RegisterRarDetector();
void RegisterSevenZipDetector();
void RegisterPdfDetector();
void RegisterHeicDetector();
void RegisterTiffDetector();

// Registers every detector above, from this one list (static self-registration can vanish from a
// static library). The registry is emptied first, so calling it again changes nothing.
void RegisterSmartDetectors();

}  // namespace kestory

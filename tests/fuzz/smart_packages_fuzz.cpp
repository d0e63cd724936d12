// Hostile bytes for the content detectors of ZIP-based documents (DOCX, XLSX, PPTX, ODT, ODS, ODP).
#include "smart_fuzz_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kestory::fuzzing::RunSmartDetectors(data, size, 0x7E00);
  return 0;
}

// Hostile bytes for the content detectors of picture formats (JPEG, BMP, PNG, GIF, camera raw,
// HEIC, TIFF).
#include "smart_fuzz_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kestory::fuzzing::RunSmartDetectors(data, size, 0x30003E);
  return 0;
}

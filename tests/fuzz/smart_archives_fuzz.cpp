// Hostile bytes for the content detectors of archives (ZIP, ARJ, RAR, 7z).
#include "smart_fuzz_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kestory::fuzzing::RunSmartDetectors(data, size, 0x78000);
  return 0;
}

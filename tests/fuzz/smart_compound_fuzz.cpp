// Hostile bytes for the content detectors of Office compound files (DOC, XLS, PPT).
#include "smart_fuzz_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kestory::fuzzing::RunSmartDetectors(data, size, 0x1C0);
  return 0;
}

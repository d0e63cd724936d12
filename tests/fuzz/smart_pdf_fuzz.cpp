// Hostile bytes for the content detectors of PDF documents.
#include "smart_fuzz_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kestory::fuzzing::RunSmartDetectors(data, size, 0x80000);
  return 0;
}

// Hostile bytes for the GIF previewer: its probe, then its decoder (preview_fuzz_harness.h).
#include "preview_fuzz_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return kestory::fuzz::FuzzPicturePreviewer(data, size, kestory::ProbeGifPreview,
                                             kestory::DecodeGifPicture);
}

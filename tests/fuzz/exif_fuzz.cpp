// Hostile bytes for the EXIF reader: any data as a JPEG, its caption read.
#include <cstddef>
#include <cstdint>
#include <span>

#include "preview/exif_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kestory::TExif exif;
  exif.Read(std::span<const uint8_t>(data, size));
  return 0;
}

// Hostile bytes for the EXIF readers: any data as a JPEG, its caption and its thumbnail read.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "preview/exif_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  kestory::TExif exif;
  exif.Read(bytes);
  std::string thumbnail;
  kestory::ReadExifThumbnail(bytes, thumbnail);
  return 0;
}

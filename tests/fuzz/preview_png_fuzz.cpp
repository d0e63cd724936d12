// Hostile bytes for the PNG decoder, which may only end in PictureDecodeError.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "preview/pixel_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    kestory::DecodePngPicture(bytes);
  } catch (const kestory::PictureDecodeError&) {
  }
  return 0;
}

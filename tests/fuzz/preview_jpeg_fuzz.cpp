// Hostile bytes for the JPEG previewer: the probe's segment walk, then the decoder, which may only
// end in PictureDecodeError.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "preview/picture_previewer.h"
#include "preview/pixel_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  kestory::JpegFrameFound(bytes);
  try {
    kestory::DecodeJpegPicture(bytes);
  } catch (const kestory::PictureDecodeError&) {
  }
  return 0;
}

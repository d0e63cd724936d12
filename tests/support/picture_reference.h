// ImageMagick's reading of a picture: the reference the preview decoders' pixels are compared
// with.
#pragma once

#include <string>

#include "preview/pixel_image.h"
#include "support/recording_front_end.h"

namespace kestory::testing {

// ImageMagick's reading of a picture file's bytes (its first frame, on its page, flattened onto
// white, 8 bits per channel), made in folder. read_options go before the file name
// ("-define jpeg:size=300x200" lets libjpeg decode the picture reduced). An empty image when
// convert cannot read it.
PixelImage ImageMagickReading(const TempDir& folder, const std::string& bytes,
                              const std::string& read_options = "");

}  // namespace kestory::testing

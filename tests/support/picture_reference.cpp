/*
 * Has ImageMagick's convert flatten the first frame of the given bytes onto white and print it as
 * 8-bit binary PPM. It then parses the P6 header and packs each RGB triple into an opaque
 * 0xFFRRGGBB pixel; a bad header or a pixel count that does not match gives an empty image.
 */
#include "support/picture_reference.h"

#include <cstdio>

#include "support/shell_command.h"

namespace kestory::testing {

PixelImage ImageMagickReading(const TempDir& folder, const std::string& bytes,
                              const std::string& read_options) {
  const std::string path = folder.File("reference.input");
  WriteFileBytes(path, bytes);
  const std::string ppm =
      CommandOutput("convert " + read_options + " " + Quoted(path + "[0]") +
                    " -strip -background white -flatten -depth 8 ppm:- 2>/dev/null");
  PixelImage image;
  int header_end = 0;
  // %n stores the header's length and is not counted in sscanf's result, so 2 means both
  // dimensions were read.
  if (std::sscanf(ppm.c_str(), "P6 %d %d 255%n", &image.Width, &image.Height, &header_end) != 2)
    return {};
  // The +1 skips the single whitespace byte that ends a PPM header after "255".
  const std::string rgb = ppm.substr(static_cast<size_t>(header_end) + 1);
  if (rgb.size() != static_cast<size_t>(image.Width) * image.Height * 3)
    return {};
  for (size_t i = 0; i < rgb.size(); i += 3) {
    image.Pixels.push_back(0xFF000000 | uint32_t(uint8_t(rgb[i])) << 16 |
                           uint32_t(uint8_t(rgb[i + 1])) << 8 | uint8_t(rgb[i + 2]));
  }
  return image;
}

}  // namespace kestory::testing

// Picture resources by number: from the open language file's raw data first, else from the
// program's own pictures. The bytes are handed to the front end, which decodes them.
#pragma once

#include <cstdint>
#include <vector>

namespace kestory {

enum class PictureFormat { None, Png, Bitmap, Jpeg };

struct Picture {
  std::vector<uint8_t> bytes;
  PictureFormat format = PictureFormat::None;
  bool Empty() const { return bytes.empty(); }
};

// Picture numbers of the main window.
constexpr int kPictureCheckBoxUnticked = 100;
constexpr int kPictureCheckBoxTicked = 101;
constexpr int kPictureSkin = 220;
constexpr int kPictureStopButton = 252;
constexpr int kPictureStopButtonHover = 255;
constexpr int kPictureButtonLookBase = 260;  // 260..266: button looks 0..6
constexpr int kPictureLogo = 280;
constexpr int kPictureTopBand = 281;
constexpr int kPictureLinkBar = 282;

// The format from the first bytes: 0x89 "PNG" -> PNG, "BM" -> bitmap, anything else -> JPEG.
PictureFormat PictureFormatOf(const std::vector<uint8_t>& bytes);
// The picture of that number; empty when neither source has it.
Picture LoadPicture(int number);

}  // namespace kestory

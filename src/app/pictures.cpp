#include "app/pictures.h"

#include "app/texts.h"

namespace kestory {

namespace {

// The program's own pictures. Our artwork is not drawn yet, so the program has none and every
// picture that the language file does not bring is empty.
std::vector<uint8_t> ProgramPicture(int /*number*/) {
  return {};
}

}  // namespace

PictureFormat PictureFormatOf(const std::vector<uint8_t>& bytes) {
  if (bytes.empty())
    return PictureFormat::None;
  if (bytes.size() >= 4 && bytes[0] == 0x89 && bytes[1] == 'P' && bytes[2] == 'N' &&
      bytes[3] == 'G') {
    return PictureFormat::Png;
  }
  if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M')
    return PictureFormat::Bitmap;
  return PictureFormat::Jpeg;
}

Picture LoadPicture(int number) {
  Picture picture;
  picture.bytes = LanguageFileOpen() ? LanguageFileRawData(number) : ProgramPicture(number);
  picture.format = PictureFormatOf(picture.bytes);
  return picture;
}

}  // namespace kestory

#include "app/pictures.h"

#include <cstddef>

#include "app/texts.h"

namespace kestory {

namespace {

// One of the program's own pictures, compiled in from resources/pictures/<number>.png.
struct ProgramPictureBytes {
  int number;
  const uint8_t* bytes;
  size_t size;
};

// kProgramPictures: the table of the compiled-in pictures, ended by an entry without bytes.
#include "program_pictures.inc"

// The program's own picture of that number; empty when it has none.
std::vector<uint8_t> ProgramPicture(int number) {
  for (const ProgramPictureBytes& picture : kProgramPictures) {
    if (picture.bytes != nullptr && picture.number == number)
      return std::vector<uint8_t>(picture.bytes, picture.bytes + picture.size);
  }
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

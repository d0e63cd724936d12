/*
 * Turns a numbered program picture into a QPixmap, telling Qt the format that the picture's own
 * format value names.
 */
#include "shell/picture_pixmap.h"

#include "app/pictures.h"

namespace kestory::shell {
namespace {

const char* QtFormatName(PictureFormat format) {
  switch (format) {
    case PictureFormat::Png:
      return "PNG";
    case PictureFormat::Bitmap:
      return "BMP";
    case PictureFormat::Jpeg:
      return "JPG";
    case PictureFormat::None:
      break;
  }
  // A None format gives Qt no format name, so Qt works the format out from the bytes themselves.
  return nullptr;
}

}  // namespace

QPixmap PicturePixmap(int number) {
  Picture picture = LoadPicture(number);
  QPixmap pixmap;
  if (picture.Empty())
    return pixmap;
  if (!pixmap.loadFromData(picture.bytes.data(), static_cast<uint>(picture.bytes.size()),
                           QtFormatName(picture.format))) {
    return QPixmap();
  }
  return pixmap;
}

}  // namespace kestory::shell

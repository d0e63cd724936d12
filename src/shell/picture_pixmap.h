// A program picture (LoadPicture: the language file's first, else our own artwork) decoded for
// the window.
#pragma once

#include <QPixmap>

namespace kestory::shell {

// The picture of that number decoded in the format its first bytes name; a null pixmap when the
// picture is missing or does not decode.
QPixmap PicturePixmap(int number);

}  // namespace kestory::shell

#include "shell/preview_painter.h"

#include <QFontMetrics>
#include <QPainter>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cstring>

namespace kestory::shell {
namespace {

// Pixel size of the preview fonts: 8 points on a 96-dpi screen, the size the 195-pixel caption
// column is made for ("Image Dimensions: 1024 x 768" fits on one line).
constexpr int kPreviewFontPixels = 11;
// Text beyond this many characters is not measured or drawn: at any width the window offers it
// lies past kMaxPaintedHeight, and measuring megabytes of one wrapped line takes seconds.
constexpr qsizetype kMaxPaintedCharacters = 256 * 1024;
// Word wrap and no '&' processing (a caption or text line is shown as it is).
constexpr int kWrapFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;

QString JoinedLines(const std::vector<std::string>& lines) {
  QStringList texts;
  texts.reserve(static_cast<qsizetype>(lines.size()));
  qsizetype total = 0;
  for (const std::string& line : lines) {
    if (total >= kMaxPaintedCharacters)
      break;
    size_t room = static_cast<size_t>(kMaxPaintedCharacters - total);
    QString text =
        QString::fromUtf8(line.data(), static_cast<qsizetype>(std::min(line.size(), room)));
    total += text.size() + 1;
    texts << text;
  }
  return texts.join(QLatin1Char('\n'));
}

// Height of text word-wrapped into a box width pixels wide.
int WrappedHeight(const QFont& font, const QString& text, int width) {
  if (text.isEmpty())
    return 0;
  QFontMetrics metrics(font);
  return metrics.boundingRect(QRect(0, 0, width, kMaxPaintedHeight), kWrapFlags, text).height();
}

QImage WhiteImage(int width, int height) {
  QImage image(std::max(width, 1), std::clamp(height, 1, kMaxPaintedHeight), QImage::Format_RGB32);
  if (!image.isNull())
    image.fill(Qt::white);
  return image;
}

QImage PictureImage(const PixelImage& picture) {
  if (picture.Empty() || picture.Pixels.size() < static_cast<size_t>(picture.Width) *
                                                     static_cast<size_t>(picture.Height))
    return QImage();
  QImage image(picture.Width, picture.Height, QImage::Format_ARGB32);
  if (image.isNull())
    return image;
  for (int y = 0; y < picture.Height; ++y)
    std::memcpy(image.scanLine(y), &picture.Pixels[static_cast<size_t>(y) * picture.Width],
                static_cast<size_t>(picture.Width) * sizeof(uint32_t));
  return image;
}

QImage PaintPicture(const PreviewBitmap& bitmap) {
  const QImage picture = PictureImage(bitmap.Picture);
  const bool has_captions = !bitmap.Captions.empty();
  if (!has_captions && picture.isNull())
    return QImage();
  const QFont font = PreviewTextFont();
  const QString captions = JoinedLines(bitmap.Captions);
  const int width = picture.width() + (has_captions ? kCaptionColumnWidth : 0);
  const int height = std::max(picture.height(), WrappedHeight(font, captions, kCaptionTextWidth));
  // The picture's pixels are copied as they are onto white (a transparent pixel shows white).
  QImage image = WhiteImage(width, height);
  if (image.isNull())
    return image;
  {
    QPainter painter(&image);
    if (!picture.isNull())
      painter.drawImage(0, 0, picture);
    if (has_captions) {
      painter.setFont(font);
      painter.setPen(Qt::black);
      painter.drawText(QRect(width - kCaptionTextWidth, 0, kCaptionTextWidth, image.height()),
                       kWrapFlags, captions);
    }
  }
  return image;
}

QImage PaintText(const PreviewBitmap& bitmap) {
  const QFont font = PreviewTextFont();
  const QString text = JoinedLines(bitmap.Lines);
  const int width = std::max(bitmap.AvailableWidth, 1);
  QImage image = WhiteImage(width, WrappedHeight(font, text, width));
  if (image.isNull())
    return image;
  {
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QRect(0, 0, width, image.height()), kWrapFlags, text);
  }
  return image;
}

QImage PaintHex(const PreviewBitmap& bitmap) {
  const QFont font = PreviewHexFont();
  const QFontMetrics metrics(font);
  const int line_height = metrics.height();  // the height of "Ag"
  QStringList lines;
  int widest = 0;
  for (const std::string& line : bitmap.Lines) {
    lines << QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
    widest = std::max(widest, metrics.horizontalAdvance(lines.back()));
  }
  const int64_t height = kHexMargin + int64_t{line_height} * lines.size();
  QImage image = WhiteImage(widest + 2 * kHexMargin,
                            static_cast<int>(std::min<int64_t>(height, kMaxPaintedHeight)));
  if (image.isNull())
    return image;
  {
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    for (qsizetype i = 0; i < lines.size(); ++i) {
      const int64_t top = kHexMargin + int64_t{line_height} * i;
      if (top >= kMaxPaintedHeight)
        break;
      painter.drawText(kHexMargin, static_cast<int>(top) + metrics.ascent(), lines[i]);
    }
  }
  return image;
}

}  // namespace

QFont PreviewTextFont() {
  QFont font(QStringLiteral("Arial"));
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(kPreviewFontPixels);
  return font;
}

QFont PreviewHexFont() {
  QFont font(QStringLiteral("Courier New"));
  font.setStyleHint(QFont::TypeWriter);
  font.setFixedPitch(true);
  font.setPixelSize(kPreviewFontPixels);
  return font;
}

QImage PaintPreviewBitmap(const PreviewBitmap& bitmap) {
  switch (bitmap.Layout) {
    case PreviewLayout::Empty:
      return QImage();
    case PreviewLayout::Picture:
      return PaintPicture(bitmap);
    case PreviewLayout::Text:
      return PaintText(bitmap);
    case PreviewLayout::Hex:
      return PaintHex(bitmap);
  }
  return QImage();
}

}  // namespace kestory::shell

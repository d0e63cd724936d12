// Paints a preview bitmap (what a previewer drew: a picture with its caption column, text lines, or
// hex lines) into an image the window shows. Needs Qt GUI only (no widgets), so the command line
// can write previews to files too. Safe on any thread (QImage, QPainter and fonts; Qt 6 renders
// fonts off the GUI thread).
#pragma once

#include <QFont>
#include <QImage>

#include "preview/preview_bitmap.h"

namespace kestory::shell {

// The fonts of the preview: "Arial" for captions and text, "Courier New" (or any fixed-pitch
// font the system offers in its place) for the hex view.
QFont PreviewTextFont();
QFont PreviewHexFont();

// The tallest image the painter makes: text that would run longer is cut off at the bottom (a text
// file of a few long lines wraps into more rows than anyone scrolls through).
constexpr int kMaxPaintedHeight = 8192;

// Picture layout: the picture at the top left; with captions, 200 pixels more width and the
// captions (one per line) word-wrapped in a 195-pixel box at the right, as tall as the taller of
// the two. Text layout: the lines word-wrapped to AvailableWidth, exactly that wide. Hex layout:
// each line at x = 3, y = 3 + line x the height of "Ag", as wide as the widest line + 6. Empty
// layout: a null image. The background is white, the text black.
QImage PaintPreviewBitmap(const PreviewBitmap& bitmap);

}  // namespace kestory::shell

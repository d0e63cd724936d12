// Drawing a preview bitmap into a PNG file for kestory-cli: the same painter as the desktop
// program's preview panel, on Qt's offscreen platform (no display needed).
#pragma once

#include <string>

#include "preview/preview_bitmap.h"

namespace kestory::cli {

// Whether this build can draw pictures (it links the Qt painter).
bool CanPaintPreview();

// Paints the bitmap and saves it as PNG at path; false when it cannot be drawn or written. The
// width and height of the drawing are stored when given.
bool WritePreviewPng(const PreviewBitmap& bitmap, const std::string& path, int* width = nullptr,
                     int* height = nullptr);

}  // namespace kestory::cli

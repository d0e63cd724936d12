// The hex view ("hex/plain"): the first 1024 bytes as 64 lines of 16, laid out as the hex dump
// files are. Taken for every file when the "Enable HEX Preview" box is ticked, and in admin mode
// for every file no other previewer takes.
#include <algorithm>

#include "app/hex_dump.h"
#include "preview/preview_registry.h"

namespace kestory {
namespace {

constexpr size_t kHexViewBytes = 1024;

void RenderHexView(PreviewBitmap& bitmap, tWorkAreaData& work) {
  const size_t length = std::min(work.Data.size(), kHexViewBytes);
  const std::string text = HexDumpText(reinterpret_cast<const uint8_t*>(work.Data.data()), length);
  bitmap.Layout = PreviewLayout::Hex;
  bitmap.Lines.clear();
  size_t start = 0;
  for (size_t end = text.find("\r\n"); end != std::string::npos; end = text.find("\r\n", start)) {
    bitmap.Lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
}

std::unique_ptr<tWorkAreaData> HexWorkArea(std::string_view data) {
  if (data.empty())
    return nullptr;
  auto work = std::make_unique<tWorkAreaData>();
  work->Renderer = RenderHexView;
  return work;
}

}  // namespace

std::unique_ptr<tWorkAreaData> ProbeHexPreview(std::string_view /*extension*/,
                                               std::string_view data) {
  if (!CurrentPreviewSettings().AdminMode)
    return nullptr;
  return HexWorkArea(data);
}

std::unique_ptr<tWorkAreaData> ForcedHexPreview(std::string_view data) {
  return HexWorkArea(data);
}

}  // namespace kestory

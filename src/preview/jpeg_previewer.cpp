// The JPEG previewer's probe: a chain of JPEG segments leading to a frame header.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "preview/picture_previewer.h"

namespace kestory {
namespace {

// A segment: FF, the marker, a big-endian length that counts itself but not the FF and marker.
constexpr uint8_t kMarkerLead = 0xFF;
constexpr size_t kFirstSegment = 2;  // the start-of-image marker is not examined
constexpr size_t kSegmentMarker = 1;
constexpr size_t kSegmentLength = 2;
constexpr size_t kSegmentHeader = 4;  // FF, marker, length
constexpr size_t kMarkerBytes = 2;    // what the length does not count
// Start-of-frame segments libjpeg decodes: baseline, extended sequential, progressive (Huffman).
constexpr uint8_t kFrameBaseline = 0xC0;
constexpr uint8_t kFrameExtended = 0xC1;
constexpr uint8_t kFrameProgressive = 0xC2;
// In a frame header: after FF, marker, length and the sample precision, the height and the width.
constexpr size_t kFrameHeight = 5;
constexpr size_t kFrameHeightEnd = kFrameHeight + 2;

constexpr std::string_view kExecutableStart = "MZ";
constexpr std::string_view kJpegStart = "\xFF\xD8\xFF";

uint8_t ByteAt(std::string_view data, size_t at) {
  return static_cast<uint8_t>(data[at]);
}

uint16_t Be16At(std::string_view data, size_t at) {
  return static_cast<uint16_t>((ByteAt(data, at) << 8) | ByteAt(data, at + 1));
}

bool IsDecodedFrame(uint8_t marker) {
  return marker == kFrameBaseline || marker == kFrameExtended || marker == kFrameProgressive;
}

constexpr size_t kFrameWidth = kFrameHeightEnd;
constexpr size_t kFrameWidthEnd = kFrameWidth + 2;

enum class WalkEnd {
  Frame,   // a decodable frame header with a non-zero height
  Cut,     // the data ended inside the chain of segments
  Broken,  // a byte where a segment should begin is not FF
};

struct FrameWalk {
  WalkEnd End = WalkEnd::Broken;
  size_t Frame = 0;  // where the frame's segment begins
};

// The marker walk from offset 2 over the chain of segments to the first decodable frame header
// whose height is not zero.
FrameWalk WalkToFrame(std::string_view data) {
  size_t at = kFirstSegment;
  while (at < data.size() && ByteAt(data, at) == kMarkerLead) {
    if (data.size() - at < kSegmentHeader)
      return {WalkEnd::Cut, 0};
    const uint8_t marker = ByteAt(data, at + kSegmentMarker);
    if (IsDecodedFrame(marker)) {
      if (data.size() - at < kFrameHeightEnd)
        return {WalkEnd::Cut, 0};
      if (Be16At(data, at + kFrameHeight) != 0)
        return {WalkEnd::Frame, at};
    }
    at += Be16At(data, at + kSegmentLength) + kMarkerBytes;
  }
  return {at >= data.size() ? WalkEnd::Cut : WalkEnd::Broken, 0};
}

}  // namespace

bool JpegFrameFound(std::string_view data) {
  if (data.starts_with(kExecutableStart))
    return false;
  const FrameWalk walk = WalkToFrame(data);
  // Data cut inside the chain of segments is a JPEG's beginning only when it begins like one.
  return walk.End == WalkEnd::Frame || (walk.End == WalkEnd::Cut && data.starts_with(kJpegStart));
}

bool ReadJpegFrameSize(std::string_view data, int32_t& width, int32_t& height) {
  const FrameWalk walk = WalkToFrame(data);
  if (walk.End != WalkEnd::Frame || data.size() - walk.Frame < kFrameWidthEnd)
    return false;
  height = Be16At(data, walk.Frame + kFrameHeight);
  width = Be16At(data, walk.Frame + kFrameWidth);
  return width != 0;
}

std::unique_ptr<tWorkAreaData> ProbeJpegPreview(std::string_view /*extension*/,
                                                std::string_view data) {
  if (!JpegFrameFound(data))
    return nullptr;
  return PictureWorkArea("JPEG", DecodeJpegPicture, PictureCaption::WithExif);
}

}  // namespace kestory

// The content detector of camera raw pictures (TIFF-structured: ARW, DNG, ORF, PEF).
#include "smart/detectors/detectors.h"

#include <algorithm>
#include <span>

#include "app/text_ids.h"
#include "platform/big_endian.h"
#include "platform/little_endian.h"
#include "smart/detectors/tiff_directory_walk.h"
#include "smart/smart_filters.h"

namespace kestory {
namespace {

// Offsets and positions followed from the start of the file (uncompressed raw files of current
// 45- to 61-megapixel cameras run to about 120 MB).
constexpr int64_t kRawLimit = 0x8000000;
// Header: byte order mark "II" or "MM" (2), 42 (2, not tested), first directory offset (4).
constexpr size_t kFirstDirectoryOffset = 4;
constexpr uint32_t kFirstDirectoryAtEight = 8;

bool Detect(SmartStream& stream, const uint8_t* bytes, int32_t count) {
  (void)stream;
  if (count <= 7)
    return false;
  const std::span<const uint8_t> header(bytes, static_cast<size_t>(count));
  if (bytes[0] == 'I' && bytes[1] == 'I')
    return platform::ReadLe32(header, kFirstDirectoryOffset) == kFirstDirectoryAtEight;
  if (bytes[0] == 'M' && bytes[1] == 'M')
    return platform::ReadBe32(header, kFirstDirectoryOffset) == kFirstDirectoryAtEight;
  return false;
}

// Width x height x bits per sample in bytes, rounded to the nearest byte; 0 when a factor is
// missing or the product exceeds the limit.
int64_t ImageBytes(const TiffWalkResult& walk) {
  if (walk.Width == 0 || walk.Height == 0 || walk.BitsPerSample == 0)
    return 0;
  const unsigned __int128 bits =
      static_cast<unsigned __int128>(walk.Width) * walk.Height * walk.BitsPerSample;
  const unsigned __int128 bytes = (bits + 4) / 8;
  return bytes <= static_cast<unsigned __int128>(kRawLimit) ? static_cast<int64_t>(bytes) : 0;
}

// A raw file is measured like a TIFF (the walk also gives the image data ends: strips, tiles,
// JPEG previews), or by the bare image size (width x height x bits) when no image data is
// referenced. A chain that leaves the limit is taken only when both are known.
SmartMeasure Measure(SmartStream& stream, int32_t type_id, TScanThread* scan) {
  (void)type_id;
  const TiffWalkResult walk = WalkTiffDirectories(stream, kRawLimit, scan);
  const int64_t data_end = walk.DataEnd;
  const int64_t image_bytes = ImageBytes(walk);
  int64_t size = 0;
  if (walk.End == TiffWalkEnd::kLastDirectory) {
    // The bare image size is only a guess at data no tag points at: it counts when no strip,
    // tile or JPEG data was found (a compressed image, or an 8-bit thumbnail counted as one
    // sample per pixel, would otherwise carry junk behind the file).
    size = std::max(walk.Size, data_end > 0 ? data_end : image_bytes);
  } else if (walk.End == TiffWalkEnd::kLimit && data_end > 0 && image_bytes > 0) {
    size = image_bytes / 4 >= data_end ? image_bytes : data_end;
  }
  if (size <= 0)
    return {};
  return {size, 0, kSmartAccepted};
}

}  // namespace

void RegisterCameraRawDetector() {
  {
    TSmartFilterInfo info;
    info.Detect = Detect;
    info.Measure = Measure;
    info.Description = text::kSmartTypeRaw;
    info.TypeId = 21;
    info.Order = 5;
    info.MaxSize = kRawLimit;
    info.SkipFound = false;
    info.DefaultExt = "RAW";
    info.Extensions = {"ARW", "DNG", "ORF", "PEF"};
    info.Group = kSmartGroupImages;
    info.LeadBytes = {'I', 'M'};
    RegisterSmartFilter(info);
  }
}

}  // namespace kestory

// The content detector of PNG pictures.
//
// After the 8-byte signature a PNG file is a chain of chunks: a 4-byte big-endian data length, a
// 4-byte type of ASCII letters, the data and a 4-byte CRC. The first chunk is IHDR (width and
// height, 32-bit big-endian); the IEND chunk ends the file. The walk steps from chunk to chunk, so
// the letters "IEND" inside compressed data are never taken for the end.
#include "app/text_ids.h"
#include "smart/detectors/detectors.h"
#include "smart/detectors/picture_read_ahead.h"
#include "smart/measure_rules.h"
#include "smart/smart_filters.h"

namespace kestory {
namespace {

constexpr uint8_t kSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr int64_t kFirstChunk = 8;
// Offsets inside a chunk.
constexpr int64_t kChunkType = 4;
constexpr int64_t kChunkData = 8;
constexpr int64_t kChunkCrcSize = 4;
// Offsets of the IHDR chunk's fields in the file.
constexpr int64_t kHeaderType = kFirstChunk + kChunkType;
constexpr int64_t kWidth = kFirstChunk + kChunkData;
constexpr int64_t kHeight = kWidth + 4;

constexpr int64_t kSector = 512;
constexpr int64_t kReadUnit = 0x100000;
constexpr int64_t kLargestFile = 0x1000000;
// Panoramas and scans run to tens of thousands of pixels a side.
constexpr uint32_t kLargestSide = 65535;

bool Detect(SmartStream& stream, const uint8_t* bytes, int32_t count) {
  (void)stream;
  if (count <= 7)
    return false;
  for (size_t i = 0; i < sizeof(kSignature); ++i) {
    if (bytes[i] != kSignature[i])
      return false;
  }
  return true;
}

bool IsLetter(uint8_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool TypeIs(const PictureReadAhead& file, int64_t offset, const char (&type)[5]) {
  for (int i = 0; i < 4; ++i) {
    if (file.Byte(offset + i) != static_cast<uint8_t>(type[i]))
      return false;
  }
  return true;
}

SmartMeasure Measure(SmartStream& stream, int32_t type_id, TScanThread* scan) {
  (void)type_id;
  StreamPositionScope scope(stream);
  MeasureRules rules(stream, scan);
  PictureReadAhead file(stream, rules, kReadUnit, kLargestFile);
  if (!file.Fetch(kSector))
    return {};
  if (TypeIs(file, kHeaderType, "IHDR")) {
    const uint32_t width = file.Be32(kWidth);
    const uint32_t height = file.Be32(kHeight);
    if (width < 1 || width > kLargestSide || height < 1 || height > kLargestSide)
      return {};
  }

  int64_t p = kFirstChunk;
  while (true) {
    file.Release(p);
    if (!file.Fetch(p + kChunkData))
      return {};
    for (int64_t i = 0; i < 4; ++i) {
      if (!IsLetter(file.Byte(p + kChunkType + i)))
        return {};
    }
    const int64_t end = p + kChunkData + file.Be32(p) + kChunkCrcSize;
    if (end > kLargestFile)
      return {};
    if (TypeIs(file, p + kChunkType, "IEND")) {
      if (!file.Fetch(end))
        return {};
      return {end, 0, kSmartAccepted};
    }
    p = end;
  }
}

}  // namespace

void RegisterPngDetector() {
  {
    TSmartFilterInfo info;
    info.Detect = Detect;
    info.Measure = Measure;
    info.Description = text::kSmartTypePng;
    info.TypeId = 3;
    info.Order = 3;
    info.MaxSize = 0x1000000;
    info.SkipFound = true;
    info.DefaultExt = "PNG";
    info.Extensions = {"PNG"};
    info.Group = kSmartGroupImages;
    info.LeadBytes = {0x89};
    RegisterSmartFilter(info);
  }
}

}  // namespace kestory

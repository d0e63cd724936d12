// The content detector of 7z archives.
#include "smart/detectors/detectors.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <vector>

#include "app/text_ids.h"
#include "platform/little_endian.h"
#include "smart/measure_rules.h"
#include "smart/smart_filters.h"

namespace kestory {
namespace {

using platform::ReadLe32;
using platform::ReadLe64;

constexpr uint8_t kSignature[6] = {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C};
// Start header (32 bytes): signature (6), version (2), the CRC-32 of the 20 bytes that follow it,
// the next header's offset (counted from the end of the start header), its size and its CRC-32.
// The next header closes the archive.
constexpr size_t kStartHeaderCrc = 8;
constexpr size_t kNextHeaderOffset = 12;
constexpr size_t kNextHeaderSize = 20;
constexpr size_t kNextHeaderCrc = 28;
constexpr int64_t kStartHeaderSize = 32;
constexpr int32_t kLeastDetectBytes = 36;
// A next header up to this size is read and checked; a larger one (an archive of a great many
// files) is taken on the start header's word.
constexpr uint64_t kLargestCheckedHeader = 0x4000000;
constexpr int64_t kCheckUnit = 0x100000;

bool Detect(SmartStream& stream, const uint8_t* bytes, int32_t count) {
  (void)stream;
  return bytes != nullptr && count >= kLeastDetectBytes &&
         std::memcmp(bytes, kSignature, sizeof kSignature) == 0;
}

// CRC-32 (reflected polynomial 0xEDB88320) carried on over `bytes`; start with 0.
uint32_t Crc32(uint32_t crc, std::span<const uint8_t> bytes) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int bit = 0; bit < 8; ++bit)
        c = (c >> 1) ^ (0xEDB88320 & (0 - (c & 1)));
      t[i] = c;
    }
    return t;
  }();
  crc = ~crc;
  for (uint8_t b : bytes)
    crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

// True when the `size` bytes at the stream's position have the CRC-32 `expected`.
bool BytesMatchCrc(SmartStream& stream, uint64_t size, uint32_t expected) {
  std::vector<uint8_t> piece(static_cast<size_t>(std::min<uint64_t>(size, kCheckUnit)));
  uint32_t crc = 0;
  for (uint64_t left = size; left > 0;) {
    const int64_t want = static_cast<int64_t>(std::min<uint64_t>(left, piece.size()));
    if (stream.Read(piece.data(), want) != want)
      return false;
    crc = Crc32(crc, std::span<const uint8_t>(piece.data(), static_cast<size_t>(want)));
    left -= static_cast<uint64_t>(want);
  }
  return crc == expected;
}

// The archive ends with its next header. The start header must pass its CRC; the next header is
// checked too, and an archive whose next header fails (cut, or overwritten at its end) is kept
// but marked incomplete.
SmartMeasure Measure(SmartStream& stream, int32_t type_id, TScanThread* scan) {
  (void)type_id;
  StreamPositionScope scope(stream);
  MeasureRules rules(stream, scan);
  if (rules.AllocationStop())
    return {};
  uint8_t header[kStartHeaderSize] = {};
  if (stream.Read(header, sizeof header) < kStartHeaderSize)
    return {};
  if (Crc32(0, std::span<const uint8_t>(header + kNextHeaderOffset,
                                        kStartHeaderSize - kNextHeaderOffset)) !=
      ReadLe32(header, kStartHeaderCrc))
    return {};
  const uint64_t offset = ReadLe64(header, kNextHeaderOffset);
  const uint64_t size = ReadLe64(header, kNextHeaderSize);
  // Both fields are 64-bit: the sum must not wrap, and the archive must fit in the device.
  const uint64_t room = static_cast<uint64_t>(std::max<int64_t>(stream.Size() - scope.Start(), 0));
  if (room < kStartHeaderSize || offset > room - kStartHeaderSize ||
      size > room - kStartHeaderSize - offset)
    return {};
  SmartMeasure measure{static_cast<int64_t>(offset + size) + kStartHeaderSize, 0, kSmartAccepted};
  if (size <= kLargestCheckedHeader) {
    stream.Seek(scope.Start() + kStartHeaderSize + static_cast<int64_t>(offset));
    measure.Complete = BytesMatchCrc(stream, size, ReadLe32(header, kNextHeaderCrc));
  }
  return measure;
}

}  // namespace

void RegisterSevenZipDetector() {
  {
    TSmartFilterInfo info;
    info.Detect = Detect;
    info.Measure = Measure;
    info.Description = text::kSmartType7z;
    info.TypeId = 18;
    info.Order = 18;
    info.MaxSize = kSmartUnlimitedSize;
    info.SkipFound = false;
    info.DefaultExt = "7Z";
    info.Extensions = {"7Z"};
    info.Group = kSmartGroupArchives;
    info.LeadBytes = {'7'};
    RegisterSmartFilter(info);
  }
}

}  // namespace kestory

// The content detector of 7z archives.
#include "smart/detectors/detectors.h"

#include <algorithm>
#include <cstring>

#include "app/text_ids.h"
#include "platform/little_endian.h"
#include "smart/measure_rules.h"
#include "smart/smart_filters.h"

namespace kestory {
namespace {

using platform::ReadLe64;

constexpr uint8_t kSignature[6] = {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C};
// Start header: the next header's offset (counted from the end of the 32-byte start header) and
// its size; the next header closes the archive.
constexpr size_t kNextHeaderOffset = 12;
constexpr size_t kNextHeaderSize = 20;
constexpr int64_t kStartHeaderSize = 32;
constexpr int64_t kLeastHeaderBytes = 36;

bool Detect(SmartStream& stream, const uint8_t* bytes, int32_t count) {
  (void)stream;
  return bytes != nullptr && count >= kLeastHeaderBytes &&
         std::memcmp(bytes, kSignature, sizeof kSignature) == 0;
}

SmartMeasure Measure(SmartStream& stream, int32_t type_id, TScanThread* scan) {
  (void)type_id;
  StreamPositionScope scope(stream);
  MeasureRules rules(stream, scan);
  if (rules.AllocationStop())
    return {};
  uint8_t header[kLeastHeaderBytes] = {};
  if (stream.Read(header, sizeof header) < kLeastHeaderBytes)
    return {};
  const uint64_t offset = ReadLe64(header, kNextHeaderOffset);
  const uint64_t size = ReadLe64(header, kNextHeaderSize);
  // Both fields are 64-bit: the sum must not wrap, and the archive must fit in the device.
  const uint64_t room = static_cast<uint64_t>(std::max<int64_t>(stream.Size() - scope.Start(), 0));
  if (room < kStartHeaderSize || offset > room - kStartHeaderSize ||
      size > room - kStartHeaderSize - offset)
    return {};
  return {static_cast<int64_t>(offset + size) + kStartHeaderSize, 0, kSmartAccepted};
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

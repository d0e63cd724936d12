// The content detector of ARJ archives.
#include "smart/detectors/detectors.h"

#include <algorithm>
#include <iterator>
#include <span>
#include <vector>

#include "app/text_ids.h"
#include "platform/little_endian.h"
#include "smart/measure_rules.h"
#include "smart/smart_filters.h"

namespace kestory {
namespace {

using platform::ReadLe16;

// Every ARJ header begins with the mark 60 EA and its 16-bit size; the archive ends with a header
// of size 0.
constexpr uint16_t kHeaderMark = 0xEA60;
constexpr size_t kHeaderSize = 2;
constexpr uint16_t kLargestHeaderSize = 2600;
constexpr size_t kFileType = 10;
constexpr uint8_t kMainHeaderType = 2;
constexpr int32_t kLeastHeaderBytes = 32;
constexpr uint8_t kEndHeader[4] = {0x60, 0xEA, 0x00, 0x00};
// The search for the end header stops once this much has been read.
constexpr int64_t kSearchLimit = 0x8000000;
constexpr int64_t kFirstReadUnit = 0x10000;
constexpr int64_t kLargestReadUnit = 0x400000;

bool Detect(SmartStream& stream, const uint8_t* bytes, int32_t count) {
  (void)stream;
  if (bytes == nullptr || count < kLeastHeaderBytes)
    return false;
  const std::span<const uint8_t> view(bytes, static_cast<size_t>(count));
  return ReadLe16(view, 0) == kHeaderMark && ReadLe16(view, kHeaderSize) <= kLargestHeaderSize &&
         view[kFileType] == kMainHeaderType;
}

// The archive ends after the first end header. The last three bytes of each read are searched
// again with the next one, so an end header cut by a read border is found.
SmartMeasure Measure(SmartStream& stream, int32_t type_id, TScanThread* scan) {
  (void)type_id;
  StreamPositionScope scope(stream);
  MeasureRules rules(stream, scan);
  std::vector<uint8_t> window;  // the bytes from archive offset window_start on
  int64_t window_start = 0;
  int64_t unit = kFirstReadUnit;
  int64_t total = 0;
  while (total <= kSearchLimit) {
    stream.Seek(scope.Start() + total);
    if (rules.AllocationStop() || rules.StopRequested())
      return {};
    // No room is taken for bytes the device does not have.
    const int64_t wanted = std::min(unit, stream.Size() - stream.Position());
    if (wanted <= 0)
      return {};
    const size_t kept = window.size();
    window.resize(kept + static_cast<size_t>(wanted));
    const int64_t got = stream.Read(window.data() + kept, wanted);
    if (got <= 0)
      return {};
    window.resize(kept + static_cast<size_t>(got));
    total += got;
    rules.Tick();
    unit = std::min(unit * 2, kLargestReadUnit);
    const auto end =
        std::search(window.begin(), window.end(), std::begin(kEndHeader), std::end(kEndHeader));
    if (end != window.end()) {
      const int64_t at = window_start + (end - window.begin());
      return {at + static_cast<int64_t>(sizeof kEndHeader), 0, kSmartAccepted};
    }
    const size_t keep = std::min(window.size(), sizeof kEndHeader - 1);
    window_start += static_cast<int64_t>(window.size() - keep);
    window.erase(window.begin(), window.end() - static_cast<std::ptrdiff_t>(keep));
  }
  return {};
}

}  // namespace

void RegisterArjDetector() {
  {
    TSmartFilterInfo info;
    info.Detect = Detect;
    info.Measure = Measure;
    info.Description = text::kSmartTypeArj;
    info.TypeId = 16;
    info.Order = 16;
    info.MaxSize = 0x8000000;
    info.SkipFound = true;
    info.DefaultExt = "ARJ";
    info.Extensions = {"ARJ"};
    info.Group = kSmartGroupArchives;
    info.LeadBytes = {0x60};
    RegisterSmartFilter(info);
  }
}

}  // namespace kestory

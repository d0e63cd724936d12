// The content detector of ZIP archives, found at their end record.
#include "smart/detectors/detectors.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "app/text_ids.h"
#include "platform/little_endian.h"
#include "smart/detectors/zip_package_analysis.h"
#include "smart/measure_rules.h"
#include "smart/smart_filters.h"

namespace kestory {
namespace {

using platform::ReadLe16;
using platform::ReadLe32;

constexpr int64_t kSectorSize = 512;

bool EndRecordAt(const uint8_t* bytes, int64_t count, int64_t at) {
  return at + 4 <= count && std::memcmp(bytes + at, kZipEndRecordSignature, 4) == 0;
}

// An archive is found at its end record, anywhere in the candidate sector.
bool Detect(SmartStream& stream, const uint8_t* bytes, int32_t count) {
  (void)stream;
  if (bytes == nullptr)
    return false;
  // Every sector of the device comes here: memchr finds the few places worth comparing.
  const uint8_t* end = bytes + std::max(count - 3, 0);
  for (const uint8_t* at = bytes; at < end;) {
    const auto* found =
        static_cast<const uint8_t*>(std::memchr(at, kZipEndRecordSignature[0], end - at));
    if (found == nullptr)
      return false;
    if (EndRecordAt(bytes, count, found - bytes))
      return true;
    at = found + 1;
  }
  return false;
}

// The archive begins central-directory offset + size bytes before its end record, with a local
// header. Each end record of the candidate sector is tried in turn (one may belong to a file
// stored in the archive or lie in a comment); the first whose archive start holds a local header
// decides.
SmartMeasure Measure(SmartStream& stream, int32_t type_id, TScanThread* scan) {
  (void)type_id;
  StreamPositionScope scope(stream);
  const int64_t candidate = scope.Start();
  MeasureRules rules(stream, scan);
  if (rules.AllocationStop())
    return {};
  // The sector and the rest of a record that begins in its last bytes.
  uint8_t bytes[kSectorSize + kZipEndRecordSize - 1] = {};
  const int64_t count = stream.Read(bytes, sizeof bytes);
  const std::span<const uint8_t> view(bytes, static_cast<size_t>(std::max<int64_t>(count, 0)));
  for (int64_t i = 0; i < kSectorSize && i + 4 <= count; ++i) {
    if (!EndRecordAt(bytes, count, i))
      continue;
    if (rules.StopRequested())
      return {};
    if (i + kZipEndRecordSize > count)
      return {};  // the device ends inside the record
    const size_t at = static_cast<size_t>(i);
    const uint32_t directory_size = ReadLe32(view, at + kZipEndCentralDirectorySize);
    const uint32_t directory_offset = ReadLe32(view, at + kZipEndCentralDirectoryOffset);
    // ZIP64 archives keep their real figures in a ZIP64 record: not measured.
    if (directory_size == kZip64Marker || directory_offset == kZip64Marker)
      continue;
    const int64_t directory_end = int64_t{directory_offset} + directory_size;
    const int64_t before = directory_end - i;  // bytes from the archive start to the candidate
    if (before < 0 || before > candidate)
      continue;  // the archive would begin after the candidate or before the device
    uint8_t signature[4] = {};
    stream.Seek(candidate - before);
    if (stream.Read(signature, 4) != 4 || std::memcmp(signature, kZipLocalHeaderSignature, 4) != 0)
      continue;
    const int64_t size =
        directory_end + kZipEndRecordSize + ReadLe16(view, at + kZipEndCommentLength);
    return {size, before, kSmartAccepted};
  }
  return {};
}

}  // namespace

void RegisterZipDetector() {
  {
    TSmartFilterInfo info;
    info.Detect = Detect;
    info.Measure = Measure;
    info.Description = text::kSmartTypeZip;
    info.TypeId = 15;
    info.Order = 15;
    info.MaxSize = kSmartUnlimitedSize;
    info.SkipFound = false;
    info.DefaultExt = "ZIP";
    info.Extensions = {"ZIP", "ZIPX"};
    info.Group = kSmartGroupArchives;
    RegisterSmartFilter(info);
  }
}

}  // namespace kestory

// The content detector of JPEG pictures (JFIF, EXIF).
//
// A JPEG file is a chain of markers (FF xx). Outside entropy-coded data each marker but SOI is
// followed by a 16-bit big-endian length that counts itself and the segment's body, so the walk
// steps from marker to marker; an EXIF thumbnail, a whole JPEG of its own, lies inside the APP1
// body and is stepped over. After SOS the entropy-coded data follows, in which a literal FF is
// stored as FF 00; besides that only fill bytes (FF FF) and restart markers (FF D0..D7) occur in
// it. EOI (FF D9) ends the picture unless another segment marker follows it. Any other segment
// marker (tables, the next scan of a progressive picture, comments) ends the scan data and the
// walk steps on from segment to segment. A marker that cannot follow scan data, or a start of
// image, means the picture was cut off there and another file's bytes begin: the picture is taken
// up to that point and marked incomplete.
#include <algorithm>
#include <cstring>

#include "app/text_ids.h"
#include "smart/detectors/detectors.h"
#include "smart/detectors/picture_read_ahead.h"
#include "smart/measure_rules.h"
#include "smart/smart_filters.h"

namespace kestory {
namespace {

constexpr uint8_t kMarkerLead = 0xFF;
constexpr uint8_t kStartOfImage = 0xD8;
constexpr uint8_t kEndOfImage = 0xD9;
constexpr uint8_t kStartOfScan = 0xDA;
constexpr uint8_t kBaselineFrame = 0xC0;

// Offsets inside a segment, from its marker.
constexpr int64_t kSegmentLength = 2;
constexpr int64_t kFrameHeight = 5;
constexpr int64_t kFrameWidth = 7;
constexpr int64_t kFrameHeaderEnd = 9;

constexpr int64_t kReadUnit = 0x400000;
// No picture is examined beyond this many bytes (the finest JPEGs of 45- to 61-megapixel cameras
// run to 20-40 MB).
constexpr int64_t kLargestPicture = 0x4000000;
// A baseline frame lowers the limit to its pixel count times three (a picture that compresses
// to more than its raw size is no picture), but never below the first read unit: the smallest
// pictures carry headers larger than their pixels.
constexpr int64_t kSmallestFrameLimit = kReadUnit;

bool Detect(SmartStream& stream, const uint8_t* bytes, int32_t count) {
  (void)stream;
  return count > 2 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

// True when the marker code after an end of image shows that the file goes on: a frame, table,
// restart, application or extension segment (FF Cx, FF Dx, FF Ex, FF Fx), but not the start of
// another image.
bool ContinuesAfterEnd(uint8_t lead, uint8_t code) {
  return lead == kMarkerLead && code >= 0xC0 && code != kStartOfImage;
}

bool IsRestart(uint8_t code) {
  return code >= 0xD0 && code <= 0xD7;
}

// A marker that may follow entropy-coded data and begins a segment with a length: frames,
// tables, the next scan, DNL, application segments, extensions, comments.
bool IsSegmentAfterScan(uint8_t code) {
  return code >= 0xC0 && code <= 0xFE && !IsRestart(code) && code != kStartOfImage &&
         code != kEndOfImage;
}

// A picture taken up to `end`, where it breaks off; nothing when no image data came before.
SmartMeasure CutShort(int64_t end) {
  if (end <= 0)
    return {};
  SmartMeasure cut{end, 0, kSmartAccepted};
  cut.Complete = false;
  return cut;
}

SmartMeasure Measure(SmartStream& stream, int32_t type_id, TScanThread* scan) {
  (void)type_id;
  StreamPositionScope scope(stream);
  MeasureRules rules(stream, scan);
  PictureReadAhead file(stream, rules, kReadUnit, kLargestPicture);

  int64_t p = 0;
  bool in_scan = false;
  // Where the last scan data ended (at the marker that closed it, or just after an end of image
  // that segments followed); 0 before any scan. When the segments after it lead nowhere, the
  // picture is taken up to there: whole when that was its end of image, else cut short.
  int64_t scan_end = 0;
  bool ended_image = false;
  const auto broken = [&]() -> SmartMeasure {
    if (ended_image)
      return {scan_end, 0, kSmartAccepted};
    return CutShort(scan_end);
  };
  while (true) {
    file.Release(p);
    if (in_scan) {
      // Entropy-coded data: only an FF can begin a marker.
      if (!file.Fetch(p + 1))
        return {};
      const std::span<const uint8_t> data = file.From(p);
      const void* lead = std::memchr(data.data(), kMarkerLead, data.size());
      if (lead == nullptr) {
        p += static_cast<int64_t>(data.size());
        continue;
      }
      p += static_cast<const uint8_t*>(lead) - data.data();
      if (!file.Fetch(p + 2))
        return {};
      const uint8_t code = file.Byte(p + 1);
      if (code == 0x00 || IsRestart(code)) {
        p += 2;  // a stuffed FF or a restart marker: the data goes on
      } else if (code == kMarkerLead) {
        p += 1;  // a fill byte; the marker follows
      } else if (code == kEndOfImage) {
        p += 2;
        // A device that ends here, or a cluster in use, ends the picture too.
        if (file.Fetch(p + 2) && ContinuesAfterEnd(file.Byte(p), file.Byte(p + 1))) {
          in_scan = false;
          scan_end = p;
          ended_image = true;
          continue;
        }
        return {p, 0, kSmartAccepted};
      } else if (IsSegmentAfterScan(code)) {
        in_scan = false;
        scan_end = p;
        ended_image = false;
      } else {
        // A start of image, or a marker no scan data can hold: another file begins here.
        return CutShort(p);
      }
      continue;
    }

    if (!file.Fetch(p + 2))
      return {};
    if (file.Byte(p) != kMarkerLead)
      return broken();
    const uint8_t code = file.Byte(p + 1);
    if (code == kStartOfImage) {
      // The picture's own start; another one begins the next file.
      if (p > 0)
        return broken();
      p += 2;
      continue;
    }
    if (code == kStartOfScan) {
      p += 2;
      in_scan = true;
      continue;
    }
    if (code == kBaselineFrame && file.Fetch(p + kFrameHeaderEnd)) {
      const int64_t pixels = static_cast<int64_t>(file.Be16(p + kFrameHeight)) *
                             static_cast<int64_t>(file.Be16(p + kFrameWidth));
      const int64_t frame_limit = std::max(pixels * 3, kSmallestFrameLimit);
      file.SetLimit(std::min(file.Limit(), frame_limit));
    }
    if (!file.Fetch(p + kSegmentLength + 2))
      return {};
    const int64_t length = file.Be16(p + kSegmentLength);
    if (length < 2)
      return broken();
    p += 2 + length;
  }
}

}  // namespace

void RegisterJpegDetector() {
  {
    TSmartFilterInfo info;
    info.Detect = Detect;
    info.Measure = Measure;
    info.Description = text::kSmartTypeJpeg;
    info.TypeId = 1;
    info.Order = 1;
    info.MaxSize = kLargestPicture;
    info.SkipFound = true;
    info.DefaultExt = "JPG";
    info.Extensions = {"JPG", "JPEG"};
    info.Group = kSmartGroupImages;
    info.LeadBytes = {0xFF};
    RegisterSmartFilter(info);
  }
}

}  // namespace kestory

// The content detector of HEIC/HEIF pictures (ISO base media boxes).
//
// The file is a sequence of top-level boxes: a 32-bit big-endian size (header included), a
// 4-character type, the body. It begins with "ftyp"; "meta" and "mdat" follow. A size of 1 means
// a 64-bit size follows the type. The file states no end of its own: the walk adds the boxes up
// while their types look like box types (digits and lower-case letters).
//
// The file-type box names the file's brands: the major brand (offset 8), a minor version and the
// compatible brands (4 bytes each, to the box's end). A HEIC picture names an HEVC-coded HEIF brand
// (heic, heix, hevc, ...), either as its major brand or beside the structural brand mif1/msf1; an
// MP4 or QuickTime film (isom, mp41, mp42, qt) has the same box layout and is not a picture. Every
// HEIF file holds a top-level "meta" box, which describes its items.
#include <cstring>

#include "app/text_ids.h"
#include "smart/detectors/detectors.h"
#include "smart/detectors/picture_read_ahead.h"
#include "smart/measure_rules.h"
#include "smart/smart_filters.h"

namespace kestory {
namespace {

// Offsets inside a box header.
constexpr int64_t kBoxType = 4;
constexpr int64_t kBoxHeaderSize = 8;
constexpr int64_t kLargeSize = 8;
constexpr int64_t kLargeHeaderSize = 16;
constexpr uint32_t kSizeIsLarge = 1;

constexpr int64_t kSector = 512;
constexpr int64_t kLargestFile = 0x800000;

// Offsets inside the file-type box.
constexpr size_t kMajorBrand = 8;
constexpr size_t kCompatibleBrands = 16;
constexpr size_t kBrandSize = 4;

// HEIF brands of HEVC-coded pictures and sequences.
constexpr const char* kHevcBrands[] = {"heic", "heix", "hevc", "hevx",
                                       "heim", "heis", "hevm", "hevs"};
// Structural HEIF brands: image items, image sequences.
constexpr const char* kStructuralBrands[] = {"mif1", "msf1"};

template <size_t N>
bool BrandIn(const uint8_t* brand, const char* const (&brands)[N]) {
  for (const char* known : brands) {
    if (std::memcmp(brand, known, kBrandSize) == 0)
      return true;
  }
  return false;
}

// True when a file-type box of `size` bytes (all of them in `box`) names a HEIC picture.
bool NamesHeicBrand(const uint8_t* box, uint32_t size) {
  if (size < kCompatibleBrands || (size - kCompatibleBrands) % kBrandSize != 0)
    return false;
  const uint8_t* major = box + kMajorBrand;
  if (BrandIn(major, kHevcBrands))
    return true;
  if (!BrandIn(major, kStructuralBrands))
    return false;
  for (size_t at = kCompatibleBrands; at < size; at += kBrandSize) {
    if (BrandIn(box + at, kHevcBrands))
      return true;
  }
  return false;
}

bool IsFileType(const uint8_t* type) {
  return type[0] == 'f' && type[1] == 't' && type[2] == 'y' && type[3] == 'p';
}

bool Detect(SmartStream& stream, const uint8_t* bytes, int32_t count) {
  (void)stream;
  if (count < 8)
    return false;
  const uint32_t size = (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) |
                        (uint32_t{bytes[2]} << 8) | uint32_t{bytes[3]};
  return size > 8 && size <= static_cast<uint32_t>(count) && IsFileType(bytes + kBoxType) &&
         NamesHeicBrand(bytes, size);
}

bool IsBoxTypeChar(uint8_t c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z');
}

SmartMeasure Measure(SmartStream& stream, int32_t type_id, TScanThread* scan) {
  (void)type_id;
  StreamPositionScope scope(stream);
  MeasureRules rules(stream, scan);
  // One read of the largest file, without the allocation stop or reports.
  PictureReadAhead file(stream, rules, kLargestFile, kLargestFile, false);
  if (!file.Fetch(kSector))
    return {};

  int64_t total = 0;
  int64_t p = 0;
  bool described = false;  // a top-level "meta" box was met
  while (total <= kLargestFile) {
    file.Release(p);
    if (!file.Fetch(p + kBoxHeaderSize))
      break;
    const uint32_t size = file.Be32(p);
    if (size == 0) {
      // Size 0: zeros behind the last box, or a box that runs to the end of the device. The
      // walk ends; a type field that reads as a plausible number is taken as the size of what
      // follows and added.
      const uint32_t rest = file.Be32(p + kBoxType);
      if (rest < kLargestFile)
        total += rest;
      break;
    }
    const uint8_t type[4] = {file.Byte(p + kBoxType), file.Byte(p + kBoxType + 1),
                             file.Byte(p + kBoxType + 2), file.Byte(p + kBoxType + 3)};
    bool box_type = true;
    for (uint8_t c : type)
      box_type = box_type && IsBoxTypeChar(c);
    // A second file-type box is the start of the next file stored behind this one.
    if (!box_type || (p > 0 && IsFileType(type)))
      break;
    described = described || std::memcmp(type, "meta", sizeof type) == 0;
    if (size == kSizeIsLarge) {
      if (!file.Fetch(p + kLargeHeaderSize))
        break;
      const uint64_t large = file.Be64(p + kLargeSize);
      if (large < static_cast<uint64_t>(kLargeHeaderSize))
        break;
      if (large > static_cast<uint64_t>(kLargestFile))
        return {};
      total += static_cast<int64_t>(large);
      p += static_cast<int64_t>(large);
    } else if (size < kBoxHeaderSize) {
      p += kBoxHeaderSize;
    } else {
      total += size;
      p += size;
    }
  }
  if (!described || total <= 0 || total > kLargestFile)
    return {};
  return {total, 0, kSmartAccepted};
}

}  // namespace

void RegisterHeicDetector() {
  {
    TSmartFilterInfo info;
    info.Detect = Detect;
    info.Measure = Measure;
    info.Description = text::kSmartTypeHeic;
    info.TypeId = 20;
    info.Order = 20;
    info.MaxSize = 0x800000;
    info.SkipFound = false;
    info.DefaultExt = "HEIC";
    info.Extensions = {"HEIC", "HEIF"};
    info.Group = kSmartGroupImages;
    // The box size may begin with any byte: every sector is shown to this detector.
    RegisterSmartFilter(info);
  }
}

}  // namespace kestory

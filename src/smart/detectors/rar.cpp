// The content detector of RAR archives (the RAR 1.5-4 format).
#include "smart/detectors/detectors.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <vector>

#include "app/text_ids.h"
#include "platform/little_endian.h"
#include "smart/measure_rules.h"
#include "smart/smart_filters.h"

namespace kestory {
namespace {

using platform::ReadLe16;
using platform::ReadLe32;

// The marker block of RAR 1.5 to 4: "Rar!" 1A 07 00. RAR 5 archives have 01 00 after 1A 07 and a
// block layout of their own; they are not measured.
constexpr uint8_t kSignature[6] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07};
constexpr size_t kMarkerVersion = 6;
constexpr int32_t kLeastDetectBytes = 11;

// Block header: CRC (16-bit), type, flags (16-bit), header size (16-bit), and, when the flags
// have kLongBlock, a 32-bit count of data bytes that follow the header.
constexpr size_t kBlockCrc = 0;
constexpr size_t kBlockType = 2;
constexpr size_t kBlockFlags = 3;
constexpr size_t kBlockHeaderSize = 5;
constexpr size_t kBlockDataSize = 7;
constexpr int64_t kShortHeader = 7;
constexpr int64_t kLongHeader = 11;
constexpr uint16_t kLongBlock = 0x8000;
constexpr uint8_t kFirstBlockType = 0x72;  // marker
constexpr uint8_t kFileBlockType = 0x74;
constexpr uint8_t kLastInnerBlockType = 0x7A;
constexpr uint8_t kEndBlockType = 0x7B;
// File block: the version needed to unpack. Archives written for versions below 2.9 have no end
// block: they end after their last file block.
constexpr size_t kFileUnpackVersion = 24;
constexpr uint8_t kFirstVersionWithEndBlock = 29;
// The plain end block: no flags but the one every end block carries, 7 bytes, and the CRC of
// those bytes.
constexpr uint16_t kPlainEndCrc = 0x3DC4;
constexpr uint16_t kPlainEndFlags = 0x4000;

constexpr int64_t kSectorSize = 512;
constexpr int64_t kFirstReadUnit = 0x10000;
constexpr int64_t kLargestReadUnit = 0x400000;

bool Detect(SmartStream& stream, const uint8_t* bytes, int32_t count) {
  (void)stream;
  return bytes != nullptr && count >= kLeastDetectBytes &&
         std::memcmp(bytes, kSignature, sizeof kSignature) == 0;
}

// The low 16 bits of the CRC-32 of a block header from its type byte on.
uint16_t HeaderCrc(std::span<const uint8_t> header) {
  uint32_t crc = 0xFFFFFFFF;
  for (size_t i = kBlockType; i < header.size(); ++i) {
    crc ^= header[i];
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
  }
  return static_cast<uint16_t>(~crc);
}

// The archive's bytes, read in sector-aligned pieces as the block walk needs them.
class ArchiveWindow {
 public:
  ArchiveWindow(SmartStream& stream, int64_t start) : stream_(stream), start_(start) {}

  // The bytes from archive offset at on, at least count of them when the device holds them
  // (fewer at the end of the device). Re-reads at the sector holding at when at lies outside.
  std::span<const uint8_t> At(int64_t at, int64_t count) {
    const int64_t have = static_cast<int64_t>(bytes_.size());
    if (at < window_start_ || at + count > window_start_ + have) {
      // Reading on from the window's end grows the reads; a jump over a stored file's data to
      // the next header starts small again (only the header is wanted there).
      if (at >= window_start_ + have + kSectorSize || at < window_start_)
        unit_ = kFirstReadUnit;
      window_start_ = at / kSectorSize * kSectorSize;
      stream_.Seek(start_ + window_start_);
      // No room is taken for bytes the device does not have.
      const int64_t wanted = std::clamp<int64_t>(stream_.Size() - stream_.Position(), 0, unit_);
      bytes_.resize(static_cast<size_t>(wanted));
      const int64_t got = wanted > 0 ? stream_.Read(bytes_.data(), wanted) : 0;
      bytes_.resize(static_cast<size_t>(std::max<int64_t>(got, 0)));
      unit_ = std::min(unit_ * 2, kLargestReadUnit);
    }
    const int64_t from = at - window_start_;
    if (from >= static_cast<int64_t>(bytes_.size()))
      return {};
    return std::span<const uint8_t>(bytes_).subspan(static_cast<size_t>(from));
  }

 private:
  SmartStream& stream_;
  int64_t start_;
  std::vector<uint8_t> bytes_;
  int64_t window_start_ = 0;
  int64_t unit_ = kFirstReadUnit;
};

// Walks the blocks from the marker to the end block; the archive ends behind it.
SmartMeasure Measure(SmartStream& stream, int32_t type_id, TScanThread* scan) {
  (void)type_id;
  StreamPositionScope scope(stream);
  MeasureRules rules(stream, scan);
  ArchiveWindow window(stream, scope.Start());
  {
    const std::span<const uint8_t> marker = window.At(0, kShortHeader);
    if (marker.size() < static_cast<size_t>(kShortHeader) ||
        std::memcmp(marker.data(), kSignature, sizeof kSignature) != 0 ||
        marker[kMarkerVersion] != 0)
      return {};
  }
  // Set after a file block of an archive written before end blocks existed: the archive may end
  // behind it.
  bool may_end_here = false;
  int64_t offset = 0;
  while (true) {
    stream.Seek(scope.Start() + offset);
    if (rules.AllocationStop() || rules.StopRequested())
      return {};
    rules.Tick();
    std::span<const uint8_t> block = window.At(offset, kLongHeader);
    if (block.size() < static_cast<size_t>(kShortHeader)) {
      if (block.empty() && may_end_here && scope.Start() + offset == stream.Size())
        return {offset, 0, kSmartAccepted};  // the device ends with the archive
      return {};
    }
    const uint8_t type = block[kBlockType];
    const uint16_t flags = ReadLe16(block, kBlockFlags);
    const int64_t header_size = ReadLe16(block, kBlockHeaderSize);
    if (type >= kFirstBlockType && type <= kLastInnerBlockType) {
      if (header_size < kShortHeader)
        return {};
      int64_t size = header_size;
      if ((flags & kLongBlock) != 0) {
        if (block.size() < static_cast<size_t>(kLongHeader))
          return {};
        size += ReadLe32(block, kBlockDataSize);
      }
      may_end_here = type == kFileBlockType && block.size() > kFileUnpackVersion &&
                     block[kFileUnpackVersion] < kFirstVersionWithEndBlock;
      offset += size;
      continue;
    }
    if (type == kEndBlockType) {
      if (header_size < kShortHeader)
        return {};
      const std::span<const uint8_t> header = window.At(offset, header_size);
      if (header.size() < static_cast<size_t>(header_size))
        return {};
      const bool plain = ReadLe16(header, kBlockCrc) == kPlainEndCrc && flags == kPlainEndFlags &&
                         header_size == kShortHeader;
      // End blocks of volumes and those carrying a data CRC are longer; their header CRC holds.
      const bool sound =
          plain || ReadLe16(header, kBlockCrc) == HeaderCrc(header.first(header_size));
      if (!sound)
        return {};
      return {offset + header_size, 0, kSmartAccepted};
    }
    // Not a block: the end of an archive without end block, or a broken walk.
    if (may_end_here)
      return {offset, 0, kSmartAccepted};
    return {};
  }
}

}  // namespace

void RegisterRarDetector() {
  {
    TSmartFilterInfo info;
    info.Detect = Detect;
    info.Measure = Measure;
    info.Description = text::kSmartTypeRar;
    info.TypeId = 17;
    info.Order = 17;
    info.MaxSize = kSmartUnlimitedSize;
    info.SkipFound = true;
    info.DefaultExt = "RAR";
    info.Extensions = {"RAR"};
    info.Group = kSmartGroupArchives;
    info.LeadBytes = {'R'};
    RegisterSmartFilter(info);
  }
}

}  // namespace kestory

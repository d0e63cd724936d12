#include "smart/detectors/compound_file_measure.h"

#include <algorithm>
#include <span>
#include <unordered_set>
#include <vector>

#include "platform/little_endian.h"
#include "smart/measure_rules.h"

namespace kestory {
namespace {

constexpr int64_t kHeaderBytes = 512;
constexpr size_t kSectorShift = 30;
constexpr size_t kFatSectorCount = 44;
constexpr size_t kFirstDifatSector = 68;
constexpr size_t kDifatSectorCount = 72;
constexpr size_t kHeaderDifat = 76;
constexpr size_t kHeaderDifatEntries = 109;

constexpr uint16_t kShortSectorShift = 9;
constexpr uint16_t kLongSectorShift = 12;
constexpr uint32_t kMaxSectorNumber = 0xFFFFFFFA;
constexpr uint32_t kFreeSector = 0xFFFFFFFF;

// The FAT sectors in table order; each may be listed once.
class FatSectorList {
 public:
  explicit FatSectorList(uint32_t expected) : expected_(expected) {}
  // False when the sector is listed already or the list outgrows the header's count.
  bool Add(uint32_t sector) {
    if (sectors_.size() >= expected_ || !seen_.insert(sector).second)
      return false;
    sectors_.push_back(sector);
    return true;
  }
  const std::vector<uint32_t>& Sectors() const { return sectors_; }

 private:
  uint32_t expected_;
  std::vector<uint32_t> sectors_;
  std::unordered_set<uint32_t> seen_;
};

class CompoundMeasure {
 public:
  CompoundMeasure(SmartStream& stream, TScanThread* scan)
      : stream_(stream), start_(stream.Position()), rules_(stream, scan) {}

  SmartMeasure Run();

 private:
  // Reads sector number s (at (s + 1) x S) into sector_; false on a short read.
  bool ReadSector(uint32_t s) {
    stream_.Seek(start_ + static_cast<int64_t>((uint64_t{s} + 1) * sector_bytes_));
    return ReadHere();
  }
  bool ReadHere() {
    return stream_.Read(sector_.data(), static_cast<int64_t>(sector_.size())) ==
           static_cast<int64_t>(sector_.size());
  }
  bool FollowDifatChain(uint32_t first, uint32_t count, FatSectorList& list);

  SmartStream& stream_;
  const int64_t start_;
  MeasureRules rules_;
  uint64_t sector_bytes_ = 0;
  std::vector<uint8_t> sector_;
};

bool CompoundMeasure::FollowDifatChain(uint32_t first, uint32_t count, FatSectorList& list) {
  const size_t entries = sector_bytes_ / 4;
  uint32_t visited = 0;
  for (uint32_t s = first; s <= kMaxSectorNumber;) {
    // A chain longer than the header's count is broken (a loop would never end).
    if (visited++ >= count)
      return false;
    stream_.Seek(start_ + static_cast<int64_t>((uint64_t{s} + 1) * sector_bytes_));
    if (rules_.AllocationStop())
      return false;
    rules_.Tick();
    if (!ReadHere())
      return false;
    for (size_t i = 0; i + 1 < entries; ++i) {
      const uint32_t fat_sector = platform::ReadLe32(sector_, i * 4);
      if (fat_sector <= kMaxSectorNumber && !list.Add(fat_sector))
        return false;
    }
    s = platform::ReadLe32(sector_, (entries - 1) * 4);
  }
  return true;
}

SmartMeasure CompoundMeasure::Run() {
  std::vector<uint8_t> header(kHeaderBytes);
  if (stream_.Read(header.data(), kHeaderBytes) != kHeaderBytes)
    return {};
  // Only 512- and 4096-byte sectors exist; any other shift is not a compound file (and would
  // overflow the sector size).
  const uint16_t shift = platform::ReadLe16(header, kSectorShift);
  if (shift != kShortSectorShift && shift != kLongSectorShift)
    return {};
  sector_bytes_ = uint64_t{1} << shift;
  sector_.resize(sector_bytes_);

  const uint32_t fat_sectors = platform::ReadLe32(header, kFatSectorCount);
  // FAT sectors beyond the device cannot all be read: no need to list them.
  const uint64_t room = static_cast<uint64_t>(std::max<int64_t>(stream_.Size() - start_, 0));
  if (uint64_t{fat_sectors} * sector_bytes_ > room)
    return {};
  FatSectorList list(fat_sectors);
  for (size_t i = 0; i < kHeaderDifatEntries; ++i) {
    const uint32_t fat_sector = platform::ReadLe32(header, kHeaderDifat + i * 4);
    if (fat_sector <= kMaxSectorNumber && !list.Add(fat_sector))
      return {};
  }
  const uint32_t difat_sectors = platform::ReadLe32(header, kDifatSectorCount);
  if (difat_sectors != 0 &&
      !FollowDifatChain(platform::ReadLe32(header, kFirstDifatSector), difat_sectors, list))
    return {};
  if (list.Sectors().size() != fat_sectors)
    return {};

  const size_t entries = sector_bytes_ / 4;
  uint64_t position = 0;
  uint64_t last_used = 0;
  for (uint32_t fat_sector : list.Sectors()) {
    rules_.Tick();
    if (!ReadSector(fat_sector))
      return {};
    for (size_t i = 0; i < entries; ++i) {
      ++position;
      if (platform::ReadLe32(sector_, i * 4) != kFreeSector)
        last_used = position;
    }
  }
  if (last_used <= 2)
    return {};
  const uint64_t size = last_used * sector_bytes_ + sector_bytes_;
  return {static_cast<int64_t>(size), 0, kSmartAccepted};
}

}  // namespace

SmartMeasure MeasureCompoundFile(SmartStream& stream, int32_t type_id, TScanThread* scan) {
  (void)type_id;
  StreamPositionScope keep(stream);
  CompoundMeasure measure(stream, scan);
  return measure.Run();
}

}  // namespace kestory

#include "smart/detectors/picture_read_ahead.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/big_endian.h"
#include "platform/little_endian.h"

namespace kestory {
namespace {

// Room kept from one measure for the next (the largest picture a measure gathers).
constexpr size_t kKeptStorageBytes = 16 << 20;

std::vector<uint8_t>& SpareStorage() {
  static thread_local std::vector<uint8_t> spare;
  return spare;
}

constexpr int64_t kFirstUnit = 0x10000;
constexpr int64_t kSector = 512;

}  // namespace

PictureReadAhead::PictureReadAhead(SmartStream& stream, MeasureRules& rules, int64_t largest_unit,
                                   int64_t limit, bool follow_rules)
    : stream_(stream),
      rules_(rules),
      largest_unit_(largest_unit),
      unit_(std::min(kFirstUnit, largest_unit)),
      limit_(limit),
      follow_rules_(follow_rules),
      start_(stream.Position()) {
  // The room of the measure before is taken over: a fresh buffer for every candidate would be
  // zero-filled and faulted in again.
  storage_.swap(SpareStorage());
}

PictureReadAhead::~PictureReadAhead() {
  if (storage_.size() <= kKeptStorageBytes)
    SpareStorage().swap(storage_);
}

bool PictureReadAhead::Fetch(int64_t end) {
  if (end > limit_)
    return false;
  while (Fetched() < end) {
    if (!ReadMore())
      return false;
  }
  return true;
}

bool PictureReadAhead::ReadMore() {
  const int64_t fetched = Fetched();
  if (fetched >= limit_ || in_use_)
    return false;
  if (follow_rules_ && (rules_.StopRequested() || rules_.AllocationStop())) {
    in_use_ = true;
    return false;
  }
  const int64_t want = std::min(unit_, limit_ - fetched);
  const size_t room = used_ + static_cast<size_t>(want);
  if (storage_.size() < room)
    storage_.resize(room);
  const int64_t got = std::min(stream_.Read(storage_.data() + used_, want), want);
  if (got <= 0)
    return false;
  used_ += static_cast<size_t>(got);
  // A short read (the end of a device's buffer) does not call for a larger unit.
  if (got == want)
    unit_ = std::min(unit_ * 2, largest_unit_);
  if (follow_rules_) {
    CutAtSectorInUse(fetched);
    rules_.Tick();
  }
  return true;
}

void PictureReadAhead::CutAtSectorInUse(int64_t from) {
  // The file cannot go on in a cluster the volume uses: the bytes from the first sector in use
  // on are not the file's. Every sector is asked, so the answer does not depend on how large
  // the reads were.
  const int64_t end = Fetched();
  for (int64_t sector = (from + kSector - 1) / kSector * kSector; sector < end; sector += kSector) {
    stream_.Seek(start_ + sector);
    if (rules_.AllocationStop()) {
      used_ = static_cast<size_t>(sector - base_);
      in_use_ = true;
      break;
    }
  }
  stream_.Seek(start_ + Fetched());
}

void PictureReadAhead::Release(int64_t offset) {
  // Dropping is worth a move only once a whole unit lies behind the walk.
  const int64_t behind = std::min(offset, Fetched()) - base_;
  if (behind < largest_unit_)
    return;
  const auto dropped = static_cast<size_t>(behind);
  std::memmove(storage_.data(), storage_.data() + dropped, used_ - dropped);
  used_ -= dropped;
  base_ += behind;
}

size_t PictureReadAhead::Index(int64_t offset) const {
  // Offsets before the kept bytes map past every buffer, where the readers answer 0.
  if (offset < base_)
    return std::numeric_limits<size_t>::max();
  return static_cast<size_t>(offset - base_);
}

uint8_t PictureReadAhead::Byte(int64_t offset) const {
  const size_t index = Index(offset);
  return index < used_ ? storage_[index] : 0;
}
uint16_t PictureReadAhead::Be16(int64_t offset) const {
  return platform::ReadBe16(Kept(), Index(offset));
}
uint32_t PictureReadAhead::Be32(int64_t offset) const {
  return platform::ReadBe32(Kept(), Index(offset));
}
uint64_t PictureReadAhead::Be64(int64_t offset) const {
  return platform::ReadBe64(Kept(), Index(offset));
}
uint16_t PictureReadAhead::Le16(int64_t offset) const {
  return platform::ReadLe16(Kept(), Index(offset));
}
uint32_t PictureReadAhead::Le32(int64_t offset) const {
  return platform::ReadLe32(Kept(), Index(offset));
}

std::span<const uint8_t> PictureReadAhead::From(int64_t offset) const {
  const size_t index = Index(offset);
  if (index >= used_)
    return {};
  return Kept().subspan(index);
}

}  // namespace kestory

// The read-ahead of the picture measures: the bytes of a candidate file from its first byte on,
// fetched from the device in growing units (64 KiB, doubling up to the format's unit) while the
// walk needs them. Offsets are counted from the candidate, so a walk never depends on where the
// device's reads happened to end; bytes the walk has passed may be dropped.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "smart/measure_rules.h"
#include "smart/smart_stream.h"

namespace kestory {

class PictureReadAhead {
 public:
  // largest_unit: the largest single read. limit: no byte at or beyond this offset is fetched.
  // follow_rules: apply the allocation stop and the stop request before each read and tick after
  // it (a measure that reads once, without the rules, passes false).
  PictureReadAhead(SmartStream& stream, MeasureRules& rules, int64_t largest_unit, int64_t limit,
                   bool follow_rules = true);
  ~PictureReadAhead();
  PictureReadAhead(const PictureReadAhead&) = delete;
  PictureReadAhead& operator=(const PictureReadAhead&) = delete;

  // Makes the bytes up to (not including) offset `end` available. False when `end` lies beyond
  // the limit, the device has no more bytes, a sector before `end` lies in a cluster the volume
  // uses (the allocation stop, checked for every sector read), or a stop was requested.
  bool Fetch(int64_t end);
  // The walk will not look before `offset` again.
  void Release(int64_t offset);
  void SetLimit(int64_t limit) { limit_ = limit; }
  int64_t Limit() const { return limit_; }
  // Offset just past the last byte fetched.
  int64_t Fetched() const { return base_ + static_cast<int64_t>(used_); }

  // Fields at offsets from the candidate; bytes not fetched (or dropped) read as 0.
  uint8_t Byte(int64_t offset) const;
  uint16_t Be16(int64_t offset) const;
  uint32_t Be32(int64_t offset) const;
  uint64_t Be64(int64_t offset) const;
  uint16_t Le16(int64_t offset) const;
  uint32_t Le32(int64_t offset) const;
  // The fetched bytes from `offset` (not dropped) to Fetched().
  std::span<const uint8_t> From(int64_t offset) const;

 private:
  bool ReadMore();
  void CutAtSectorInUse(int64_t from);
  size_t Index(int64_t offset) const;
  std::span<const uint8_t> Kept() const { return {storage_.data(), used_}; }

  SmartStream& stream_;
  MeasureRules& rules_;
  int64_t largest_unit_;
  int64_t unit_;
  int64_t limit_;
  bool follow_rules_;
  int64_t start_;  // the candidate's position on the device
  // The bytes from offset base_ on are the first used_ bytes of storage_; the rest of storage_
  // is room for the next read.
  std::vector<uint8_t> storage_;
  size_t used_ = 0;
  int64_t base_ = 0;
  bool in_use_ = false;  // the allocation stop was met: nothing more is read
};

}  // namespace kestory

#include "sweep/sweep_reader.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace kestory {
namespace {

// Blocks read ahead and not yet handed out; the thread waits when this many are ready.
constexpr size_t kReadyBlockLimit = 4;
// How far ahead of the consumer the thread reads once the requests run in order, in blocks.
constexpr int64_t kLookaheadBlocks = 3;
// A request this little past the sectors read so far reads on instead of starting anew.
constexpr int64_t kReadThroughDivisor = 8;
constexpr auto kStopPollInterval = std::chrono::milliseconds(50);

// Errors after which the device will not answer again: reading on sector by sector would only
// repeat them over the rest of the area.
bool MeansDeviceLost(int error) {
  return error == ENODEV || error == ENXIO || error == ENOMEDIUM || error == EBADF;
}

}  // namespace

SweepReader::SweepReader(platform::ByteSource& source, int64_t base_offset, uint32_t sector_bytes,
                         int64_t total_sectors, std::function<bool()> stop_requested)
    : source_(source),
      base_offset_(base_offset),
      sector_bytes_(sector_bytes),
      total_sectors_(total_sectors),
      block_sectors_(std::max<int64_t>(1, kBlockBytes / std::max<uint32_t>(1, sector_bytes))),
      stop_requested_(std::move(stop_requested)) {
  thread_ = std::thread([this] { ReadLoop(); });
}

SweepReader::~SweepReader() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

bool SweepReader::ShouldRead() const {
  if (next_ >= total_sectors_)
    return false;
  if (next_ < need_end_)
    return true;  // the consumer waits for these sectors
  if (blocks_.size() >= kReadyBlockLimit)
    return false;
  const int64_t full_block = std::min(block_sectors_, total_sectors_ - next_);
  return window_end_ - next_ >= full_block;
}

void SweepReader::ReadLoop() {
  std::unique_lock lock(mutex_);
  while (true) {
    changed_.wait(lock, [this] { return closing_ || ShouldRead(); });
    if (closing_)
      return;
    const int64_t first = next_;
    const int64_t count = std::min(
        {block_sectors_, total_sectors_ - first, std::max(need_end_, window_end_) - first});
    const uint64_t generation = generation_;
    std::shared_ptr<Block> block = SpareBlock();
    lock.unlock();
    ReadBlock(*block, first, count);
    lock.lock();
    if (generation != generation_) {
      Recycle(std::move(block));
      continue;  // the consumer went elsewhere meanwhile
    }
    next_ = block->End();
    if (block->device_lost)
      next_ = total_sectors_;  // nothing more will be read
    blocks_.push_back(std::move(block));
    changed_.notify_all();
  }
}

std::shared_ptr<SweepReader::Block> SweepReader::SpareBlock() {
  if (!spare_.empty()) {
    std::shared_ptr<Block> block = std::move(spare_.back());
    spare_.pop_back();
    return block;
  }
  auto block = std::make_shared<Block>();
  block->bytes = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(block_sectors_) *
                                                           sector_bytes_);
  return block;
}

void SweepReader::Recycle(std::shared_ptr<Block> block) {
  // Only a block nobody else holds; the ready limit, the request's block and the one being read
  // bound how many there can be.
  if (block && block.use_count() == 1 && spare_.size() < kReadyBlockLimit + 2)
    spare_.push_back(std::move(block));
}

void SweepReader::ReadBlock(Block& block, int64_t first, int64_t count) {
  block.first = first;
  block.count = count;
  block.unreadable.clear();
  block.device_lost = false;
  block.lost_error = 0;
  const size_t length = static_cast<size_t>(count) * sector_bytes_;
  const int64_t got =
      source_.ReadAt(block.bytes.get(), length,
                     static_cast<uint64_t>(base_offset_ + first * int64_t{sector_bytes_}));
  if (got == static_cast<int64_t>(length))
    return;
  if (got < 0 && MeansDeviceLost(platform::LastOsError().code)) {
    block.device_lost = true;
    block.lost_error = platform::LastOsError().code;
    return;
  }
  // Whole sectors that came before a failure are good; the rest is read again one by one.
  for (int64_t i = std::max<int64_t>(0, got) / sector_bytes_; i < count; ++i) {
    uint8_t* sector = block.bytes.get() + i * int64_t{sector_bytes_};
    std::memset(sector, 0, sector_bytes_);
    if (stop_requested_ && stop_requested_())
      continue;  // the sweep ends with this block; zeros stand for what is left
    const int64_t read =
        source_.ReadAt(sector, sector_bytes_,
                       static_cast<uint64_t>(base_offset_ + (first + i) * int64_t{sector_bytes_}));
    if (read >= 0)
      continue;  // a short read is the end of the device: the rest stays zero
    const int error = platform::LastOsError().code;
    if (MeansDeviceLost(error)) {
      block.device_lost = true;
      block.lost_error = error;
      return;
    }
    const int64_t sector_number = first + i;
    if (!block.unreadable.empty() && block.unreadable.back().last + 1 == sector_number &&
        block.unreadable.back().error == error) {
      block.unreadable.back().last = sector_number;
    } else {
      block.unreadable.push_back({sector_number, sector_number, error});
    }
  }
}

void SweepReader::Restart(int64_t first) {
  ++generation_;
  for (auto& block : blocks_)
    Recycle(std::move(block));
  blocks_.clear();
  next_ = first;
  window_end_ = first;
}

bool SweepReader::Covered(int64_t end) const {
  return next_ >= end || (!blocks_.empty() && blocks_.back()->device_lost);
}

SweptChunk SweepReader::Fetch(int64_t first, int64_t count) {
  std::unique_lock lock(mutex_);
  Recycle(std::move(held_));
  held_.reset();
  const int64_t read_through = block_sectors_ / kReadThroughDivisor;
  // A step forward into what was read already (the sweep passing over a found file) keeps the
  // read-ahead going, as does a short one.
  const bool in_order =
      first >= expected_next_ && (first - expected_next_ <= read_through || first < next_);
  lookahead_ =
      in_order ? std::min(kLookaheadBlocks * block_sectors_, std::max(2 * count, 2 * lookahead_))
               : 0;
  expected_next_ = first + count;
  const int64_t low = blocks_.empty() ? next_ : blocks_.front()->first;
  if (first < low || first > next_ + read_through)
    Restart(first);
  while (!blocks_.empty() && blocks_.front()->End() <= first && !blocks_.front()->device_lost) {
    Recycle(std::move(blocks_.front()));
    blocks_.pop_front();
  }
  const int64_t end = first + count;
  need_end_ = end;
  window_end_ = std::max(window_end_, std::min(total_sectors_, end + lookahead_));
  changed_.notify_all();

  SweptChunk chunk;
  while (!Covered(end)) {
    if (stop_requested_ && stop_requested_()) {
      chunk.stopped = true;
      return chunk;
    }
    changed_.wait_for(lock, kStopPollInterval);
  }
  while (!blocks_.empty() && blocks_.front()->End() <= first && !blocks_.front()->device_lost) {
    Recycle(std::move(blocks_.front()));
    blocks_.pop_front();
  }

  std::vector<std::shared_ptr<Block>> parts;
  for (const auto& block : blocks_) {
    if (block->first >= end)
      break;
    if (block->End() > first || block->device_lost)
      parts.push_back(block);
  }
  for (const auto& block : parts) {
    if (block->device_lost) {
      chunk.device_lost = true;
      chunk.lost_error = block->lost_error;
      return chunk;
    }
    for (const UnreadableSectors& range : block->unreadable) {
      if (range.last < first || range.first >= end)
        continue;
      chunk.unreadable.push_back(
          {std::max(range.first, first), std::min(range.last, end - 1), range.error});
    }
  }
  const size_t offset_in_first = static_cast<size_t>(first - parts.front()->first) * sector_bytes_;
  const size_t length = static_cast<size_t>(count) * sector_bytes_;
  if (parts.size() == 1) {
    held_ = parts.front();
    chunk.bytes = std::span<const uint8_t>(held_->bytes.get() + offset_in_first, length);
    return chunk;
  }
  joined_.resize(length);
  size_t filled = 0;
  for (const auto& block : parts) {
    const int64_t from = std::max(first, block->first);
    const int64_t to = std::min(end, block->End());
    const size_t bytes = static_cast<size_t>(to - from) * sector_bytes_;
    std::memcpy(joined_.data() + filled,
                block->bytes.get() + static_cast<size_t>(from - block->first) * sector_bytes_,
                bytes);
    filled += bytes;
  }
  chunk.bytes = std::span<const uint8_t>(joined_.data(), length);
  return chunk;
}

bool SweepReader::CopyHeld(int64_t offset, void* out, int64_t count) {
  if (offset < 0 || count <= 0)
    return false;
  std::unique_lock lock(mutex_);
  auto* destination = static_cast<uint8_t*>(out);
  const int64_t sector_bytes = sector_bytes_;
  int64_t at = offset;
  const int64_t end = offset + count;
  for (const auto& block : blocks_) {
    if (block->device_lost)
      return false;
    const int64_t block_start = block->first * sector_bytes;
    const int64_t block_end = block->End() * sector_bytes;
    if (block_end <= at)
      continue;
    if (block_start > at)
      return false;
    const int64_t n = std::min(end, block_end) - at;
    std::memcpy(destination + (at - offset), block->bytes.get() + (at - block_start),
                static_cast<size_t>(n));
    at += n;
    if (at == end)
      return true;
  }
  return false;
}

}  // namespace kestory

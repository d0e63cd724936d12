// The read-ahead of the sweep: a thread that reads the swept area in large sequential blocks while
// the detectors work on the chunks read before. A stretch that cannot be read is read again sector
// by sector; its unreadable sectors come back as zeros, with their ranges and the system's error.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "platform/device.h"

namespace kestory {

// Sectors first .. last (inclusive) could not be read; error is the errno of the failure.
struct UnreadableSectors {
  int64_t first = 0;
  int64_t last = 0;
  int error = 0;
};

// One request's bytes (valid until the next Fetch) and what in it could not be read.
struct SweptChunk {
  std::span<const uint8_t> bytes;
  std::vector<UnreadableSectors> unreadable;
  // The device stopped answering (gone, or no such device any more): nothing more can be read.
  bool device_lost = false;
  int lost_error = 0;
  // The stop predicate fired while waiting: bytes is empty.
  bool stopped = false;
};

class SweepReader {
 public:
  // Reads sectors 0 .. total_sectors - 1 of sector_bytes each from byte base_offset of source.
  // stop_requested is polled while waiting and between the sector-by-sector reads.
  SweepReader(platform::ByteSource& source, int64_t base_offset, uint32_t sector_bytes,
              int64_t total_sectors, std::function<bool()> stop_requested);
  ~SweepReader();
  SweepReader(const SweepReader&) = delete;
  SweepReader& operator=(const SweepReader&) = delete;

  // The bytes of sectors first .. first + count - 1 (count > 0, inside the area). Requests that
  // follow each other read ahead further and further; any other request starts reading there.
  SweptChunk Fetch(int64_t first, int64_t count);

  // Copies count bytes from byte offset (counted from the area's start) when blocks read already
  // hold all of them; never waits and never starts a read. False when they are not all held.
  bool CopyHeld(int64_t offset, void* out, int64_t count);

  // Largest block read at once, in bytes.
  static constexpr int64_t kBlockBytes = 4 << 20;

 private:
  struct Block {
    int64_t first = 0;
    int64_t count = 0;
    // kBlockBytes of room, reused from block to block: a fresh buffer for every block would cost
    // a page fault for every 4 KiB the sweep reads.
    std::unique_ptr<uint8_t[]> bytes;
    std::vector<UnreadableSectors> unreadable;
    bool device_lost = false;
    int lost_error = 0;
    int64_t End() const { return first + count; }
  };

  void ReadLoop();
  bool ShouldRead() const;
  void ReadBlock(Block& block, int64_t first, int64_t count);
  void Restart(int64_t first);
  void Recycle(std::shared_ptr<Block> block);
  std::shared_ptr<Block> SpareBlock();
  bool Covered(int64_t end) const;

  platform::ByteSource& source_;
  const int64_t base_offset_;
  const uint32_t sector_bytes_;
  const int64_t total_sectors_;
  const int64_t block_sectors_;
  std::function<bool()> stop_requested_;

  std::mutex mutex_;
  std::condition_variable changed_;
  bool closing_ = false;
  uint64_t generation_ = 0;  // raised by every restart: a block read before it is dropped
  std::deque<std::shared_ptr<Block>> blocks_;  // ready, contiguous, ascending
  std::vector<std::shared_ptr<Block>> spare_;  // blocks no one reads any more
  int64_t next_ = 0;                           // the next sector the thread reads
  int64_t need_end_ = 0;                       // the consumer waits for sectors below this
  int64_t window_end_ = 0;                     // the thread may read ahead up to this
  int64_t expected_next_ = -1;
  int64_t lookahead_ = 0;
  std::vector<uint8_t> joined_;  // a request that spans two blocks
  std::shared_ptr<Block> held_;  // the block the last request's bytes point into
  std::thread thread_;
};

}  // namespace kestory

// TCurrentDiskStream: the stream over the current drive's device that SmartScan sweeps and its
// detectors measure through. Reads go through a small cache of aligned blocks, so that the many
// short reads of the measures cost a copy, not a system call. IsAllocated answers from the
// volume's own allocation map (the NTFS cluster bitmap or the FAT32 tables) where the sweep
// geometry found one.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/device.h"
#include "smart/smart_stream.h"

namespace kestory {

class TCurrentDiskStream : public SmartStream {
 public:
  // Works out the sweep geometry of Drives[CurrentDrive], takes its allocation map and opens the
  // device (SweepDevice too, for the FAT32 tables). IsOpen() tells whether the device opened.
  TCurrentDiskStream();
  ~TCurrentDiskStream() override;
  TCurrentDiskStream(const TCurrentDiskStream&) = delete;
  TCurrentDiskStream& operator=(const TCurrentDiskStream&) = delete;

  bool IsOpen() const { return source_ != nullptr; }
  // The device itself, for the sweep's own read-ahead.
  platform::ByteSource* Source() const { return source_.get(); }

  int64_t Position() const override { return position_; }
  void Seek(int64_t position) override { position_ = position; }
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Size() const override { return size_; }
  bool IsAllocated() const override;
  // When the position lies in a cluster in use: moves it over the clusters in use to the first
  // byte of the next free one (never past end). A position inside a cluster is first taken back to
  // the cluster's start, so that a free cluster's beginning is never passed over.
  void SkipAllocated(int64_t end);

  // While set, a block is first asked of this (bytes the sweep has read already) and only read from
  // the device when it answers false. Arguments: device position, destination, count.
  using ReadThrough = std::function<bool(int64_t, void*, int64_t)>;
  void SetReadThrough(ReadThrough read_through) { read_through_ = std::move(read_through); }

  // Bytes per block of the read cache.
  static constexpr int64_t kCacheBlockBytes = 256 << 10;

 private:
  struct CacheBlock {
    int64_t index = -1;  // block number on the device; -1: empty
    int64_t length = 0;  // bytes held (short at the device's end)
    uint64_t used = 0;   // last use, for replacing the oldest
    std::unique_ptr<uint8_t[]> bytes;
  };
  static constexpr size_t kCacheBlocks = 16;

  const CacheBlock* Block(int64_t index);
  // Where the cluster holding position begins, and the cluster's size; position and 0 outside
  // the clusters the allocation map counts.
  int64_t ClusterStart(int64_t position) const;
  int64_t ClusterBytes() const;
  bool NtfsClusterInUse(int64_t position) const;
  bool FatClusterInUse(int64_t position) const;

  std::unique_ptr<platform::ByteSource> source_;
  int64_t size_ = 0;
  int64_t position_ = 0;
  std::array<CacheBlock, kCacheBlocks> cache_;
  uint64_t use_clock_ = 0;
  ReadThrough read_through_;

  // The allocation map.
  uint8_t fs_type_ = 0;
  int64_t start_offset_ = 0;
  std::vector<uint8_t> ntfs_bitmap_;
  int64_t ntfs_cluster_count_ = 0;
  int64_t ntfs_cluster_bytes_ = 0;
  int64_t fat_cluster_count_ = 0;
  int64_t fat_data_start_ = 0;
  int64_t fat_sectors_per_cluster_ = 0;
  int64_t sector_bytes_ = 512;
};

}  // namespace kestory

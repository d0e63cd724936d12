/*
 * Implements the SmartStream over Drives[CurrentDrive]. The constructor detects the sweep
 * geometry, loads the NTFS cluster bitmap or the FAT32 table cache and opens the device; the
 * destructor drops that cache and closes the sweep device. Read copies from a 16-block cache of
 * 256 KiB blocks, replacing the least recently used, unless the read-through callback supplies the
 * bytes. IsAllocated and SkipAllocated turn the position into a cluster of the volume that begins
 * at start_offset_ and look it up in the allocation map; other file systems count as unallocated.
 */
#include "smart/current_disk_stream.h"

#include <algorithm>
#include <cstring>

#include "catalogue/scan_session.h"
#include "disk/drive_info.h"
#include "ntfs/ntfs_volume.h"
#include "sweep/fat_copy_cache.h"
#include "sweep/sweep_device.h"
#include "sweep/sweep_geometry_detection.h"
#include "sweep/swept_fat_table.h"

namespace kestory {
namespace {

constexpr uint32_t kFirstDataCluster = 2;

}  // namespace

TCurrentDiskStream::TCurrentDiskStream() {
  // With no valid current drive source_ stays null, so IsOpen is false and Read returns 0.
  if (CurrentDrive < 0 || CurrentDrive >= static_cast<int32_t>(Drives.size()))
    return;
  DetectSweepGeometry(CurrentDrive);
  DriveInfo& drive = Drives[static_cast<size_t>(CurrentDrive)];
  const SweepGeometry& geometry = drive.Sweep;
  fs_type_ = drive.FsType;
  start_offset_ = drive.StartOffset;
  // A geometry without a sector size falls back to 512 bytes.
  sector_bytes_ = geometry.SectorBytes > 0 ? geometry.SectorBytes : 512;

  // The FAT32 map below is only taken when this sweep device opened, since its tables are read
  // through it.
  const bool opened = OpenSweepDevice(drive, SweepAccess::Normal);
  // An unallocated area holds no live volume: whatever a boot sector found in it says is in use
  // belongs to a deleted partition, whose files are what the user is after.
  if (!drive.RawDevicePath.empty())
    fs_type_ = kFsOther;
  if (fs_type_ == kFsNtfs) {
    int32_t cluster_count = 0;
    int32_t sectors_per_cluster = 0;
    LoadNtfsVolumeBitmap(ntfs_bitmap_, cluster_count, sectors_per_cluster);
    ntfs_cluster_count_ = std::max(0, cluster_count);
    // Example: 8 sectors per cluster at 512 bytes give 4096-byte clusters; a negative count clamps
    // to 0, which makes ClusterBytes 0 and SkipAllocated a no-op.
    ntfs_cluster_bytes_ = int64_t{std::max(0, sectors_per_cluster)} * sector_bytes_;
  } else if (fs_type_ == kFsFat32 && opened) {
    fat_cluster_count_ = geometry.FatClusterCount;
    fat_data_start_ = geometry.FatDataStart;
    fat_sectors_per_cluster_ = geometry.FatSectorsPerCluster;
    LoadFatCopyCache(drive);
  }

  // This device is separate from the sweep device; size_ stays 0 when it fails to open.
  source_ = platform::OpenDevice(SweepDevicePath(drive));
  if (source_ != nullptr)
    size_ = static_cast<int64_t>(source_->Size());
}

TCurrentDiskStream::~TCurrentDiskStream() {
  // Releases the FAT cache and sweep device that the constructor took.
  DropFatCopyCache();
  CloseSweepDevice();
}

const TCurrentDiskStream::CacheBlock* TCurrentDiskStream::Block(int64_t index) {
  // A hit refreshes the block's use stamp; on a miss the block with the smallest stamp is
  // refilled, so never-used slots (stamp 0) fill first.
  CacheBlock* oldest = &cache_[0];
  for (CacheBlock& block : cache_) {
    if (block.index == index) {
      block.used = ++use_clock_;
      return &block;
    }
    if (block.used < oldest->used)
      oldest = &block;
  }
  if (!oldest->bytes)
    oldest->bytes = std::make_unique<uint8_t[]>(kCacheBlockBytes);
  const int64_t offset = index * kCacheBlockBytes;
  // The last block is short: with size_ 600 KiB, block 2 starts at 512 KiB and asks for 88 KiB.
  const int64_t wanted = std::min(kCacheBlockBytes, size_ - offset);
  // When the callback answers true, the whole wanted length counts as read.
  const int64_t got = read_through_ && read_through_(offset, oldest->bytes.get(), wanted)
                          ? wanted
                          : source_->ReadAt(oldest->bytes.get(), static_cast<size_t>(wanted),
                                            static_cast<uint64_t>(offset));
  if (got <= 0) {
    // A failed read marks the slot empty, so it is not taken for the block it held before.
    oldest->index = -1;
    return nullptr;
  }
  oldest->index = index;
  oldest->length = got;
  oldest->used = ++use_clock_;
  return oldest;
}

int64_t TCurrentDiskStream::Read(void* buffer, int64_t count) {
  if (source_ == nullptr || count <= 0 || position_ < 0 || position_ >= size_)
    return 0;
  auto* out = static_cast<uint8_t*>(buffer);
  int64_t done = 0;
  // The request is clipped to the device size.
  const int64_t end = std::min(size_, position_ + count);
  // Bytes the sweep has read already come straight from there, without a detour through the
  // cache.
  if (read_through_ && read_through_(position_, out, end - position_)) {
    done = end - position_;
    position_ = end;
    return done;
  }
  while (position_ < end) {
    const int64_t index = position_ / kCacheBlockBytes;
    const CacheBlock* block = Block(index);
    if (block == nullptr)
      break;
    const int64_t offset = position_ - index * kCacheBlockBytes;
    // A short block may end before this offset; nothing more can be read.
    if (offset >= block->length)
      break;
    const int64_t n = std::min(block->length - offset, end - position_);
    std::memcpy(out + done, block->bytes.get() + offset, static_cast<size_t>(n));
    done += n;
    position_ += n;
    // A short block means the device ended, so the next block is not asked for.
    if (block->length < kCacheBlockBytes)
      break;
  }
  return done;
}

bool TCurrentDiskStream::IsAllocated() const {
  if (fs_type_ == kFsNtfs)
    return NtfsClusterInUse(position_);
  if (fs_type_ == kFsFat32)
    return FatClusterInUse(position_);
  return false;
}

void TCurrentDiskStream::SkipAllocated(int64_t end) {
  const int64_t cluster_bytes = ClusterBytes();
  if (cluster_bytes <= 0 || !IsAllocated())
    return;
  // Example with 4096-byte NTFS clusters and start_offset_ 1 MiB: position 1 MiB + 5000 goes back
  // to 1 MiB + 4096, then forward by 4096 while the bitmap says in use.
  position_ = ClusterStart(position_);
  while (IsAllocated() && position_ < end)
    position_ += cluster_bytes;
}

int64_t TCurrentDiskStream::ClusterBytes() const {
  if (fs_type_ == kFsNtfs)
    return ntfs_cluster_bytes_;
  if (fs_type_ == kFsFat32)
    return fat_sectors_per_cluster_ * sector_bytes_;
  return 0;
}

int64_t TCurrentDiskStream::ClusterStart(int64_t position) const {
  // Positions before the volume are returned unchanged.
  if (position < start_offset_)
    return position;
  if (fs_type_ == kFsNtfs && ntfs_cluster_bytes_ > 0)
    return position - (position - start_offset_) % ntfs_cluster_bytes_;
  if (fs_type_ == kFsFat32 && fat_sectors_per_cluster_ > 0) {
    const int64_t sector = (position - start_offset_) / sector_bytes_;
    if (sector < fat_data_start_)
      return position;
    // Example: data area at sector 100, 8 sectors per cluster, sector 117: 117 - (17 % 8) = 116.
    const int64_t first = sector - (sector - fat_data_start_) % fat_sectors_per_cluster_;
    return start_offset_ + first * sector_bytes_;
  }
  return position;
}

bool TCurrentDiskStream::NtfsClusterInUse(int64_t position) const {
  if (ntfs_cluster_bytes_ <= 0 || position < start_offset_)
    return false;
  const int64_t cluster = (position - start_offset_) / ntfs_cluster_bytes_;
  // Clipping to both the cluster count and the bitmap's length keeps the byte index inside
  // ntfs_bitmap_.
  const int64_t bits =
      std::min<int64_t>(ntfs_cluster_count_, static_cast<int64_t>(ntfs_bitmap_.size()) * 8);
  if (cluster >= bits)
    return false;
  // Bits run from the lowest in each byte: cluster 10 is bit 2 of byte 1.
  return (ntfs_bitmap_[static_cast<size_t>(cluster / 8)] >> (cluster % 8)) & 1;
}

bool TCurrentDiskStream::FatClusterInUse(int64_t position) const {
  if (fat_sectors_per_cluster_ <= 0 || position < start_offset_)
    return false;
  const int64_t sector = (position - start_offset_) / sector_bytes_;
  // The reserved sectors and the tables themselves are not in the data area.
  if (sector < fat_data_start_)
    return false;
  // Example: sector 116 with data start 100 and 8 sectors per cluster is cluster 16 / 8 + 2 = 4.
  const int64_t cluster = (sector - fat_data_start_) / fat_sectors_per_cluster_ + kFirstDataCluster;
  // Clusters are numbered 2 .. count + 1.
  if (cluster > fat_cluster_count_ + 1)
    return false;
  // A table entry of 0 marks a free cluster; any other value means it is in use.
  return SweepFatNext(static_cast<uint32_t>(cluster), false) != 0;
}

}  // namespace kestory

// One open FAT volume: the volume reader (directories and file data), the two allocation-table
// readers, the geometry, and ReadFatEntry under the copy policy. Every read is kept inside the
// volume: clusters are addressed only from 2 up to N+1 for a drive of N data clusters, and no
// further than the device holds, and table entries only inside their table copy.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "disk/drive_info.h"
#include "disk/sector_reader.h"
#include "fat/fat_boot_sector.h"

namespace kestory {

class FatVolume {
 public:
  enum class OpenResult { Ready, ReaderFailed, BadBootSector };
  // Sectors in the buffer of each of the three readers.
  static constexpr int32_t kReaderSectors = 64;

  // The volume of `drive` (by its letter, "?" through CurrentDrive), or what opener supplies.
  FatVolume(const DriveInfo& drive, DeviceOpener opener);
  FatVolume(const FatVolume&) = delete;
  FatVolume& operator=(const FatVolume&) = delete;

  // Opens the volume reader (which reports its own failure), makes the table readers, and reads
  // and verifies the boot sector. The entry width follows the drive's file-system code and its
  // cluster count N (the drive's reported size divided by the cluster size).
  OpenResult Open();

  const FatGeometry& Geometry() const { return geometry_; }
  int32_t Width() const { return width_; }
  bool IsFat32() const { return width_ == 32; }
  // N: the drive's reported size divided by the cluster size.
  int64_t DriveClusterCount() const { return drive_cluster_count_; }
  // The sector reader's cluster count (from the boot sector's total).
  int64_t ReaderClusterCount() const { return reader_ ? reader_->ClusterCount : 0; }
  // Clusters 2 .. ClusterLimit()-1 are data clusters that lie on the device: 2 .. N+1 for N.
  int64_t ClusterLimit() const { return cluster_limit_; }
  bool IsDataCluster(int64_t n) const { return n >= kFatFirstDataCluster && n < cluster_limit_; }
  int64_t ClusterBytes() const { return geometry_.ClusterBytes(); }
  int64_t ClusterOffset(int64_t n) const { return geometry_.ClusterOffset(n, IsFat32()); }
  // Bytes of the volume that can be read.
  int64_t VolumeBytes() const { return volume_bytes_; }

  // Reads count bytes at a byte offset through the volume reader; 0 when any of the range lies
  // outside the volume.
  uint64_t Read(uint32_t count, void* destination, int64_t offset);

  // The allocation-table value of cluster n: with one table the primary's; after
  // ChooseSecondaryFat the secondary's; else both, and the secondary's when they differ.
  uint32_t ReadFatEntry(int64_t n);
  // The value from copy k (0 primary, 1 secondary), 0 when it cannot be read.
  uint32_t ReadFatEntryFromCopy(int k, int64_t n);

 private:
  bool ReadTableBytes(int k, int64_t n, uint32_t& value);
  const std::vector<uint8_t>& Fat12Copy(int k);

  const DriveInfo& drive_;
  DeviceOpener opener_;
  std::unique_ptr<TBuffer> reader_;
  std::array<std::unique_ptr<TBuffer>, 2> table_readers_;
  // A 12-bit table copy is read whole once per open volume.
  std::array<std::vector<uint8_t>, 2> fat12_copies_;
  std::array<bool, 2> fat12_loaded_{false, false};
  FatGeometry geometry_;
  int32_t width_ = 32;
  int64_t drive_cluster_count_ = 0;
  int64_t cluster_limit_ = 0;
  int64_t volume_bytes_ = 0;
};

}  // namespace kestory

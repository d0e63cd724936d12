// The file system an area holds now, read from the boot sector at the area's start, and the
// places it owns: the MFT records its $MFT maps, the FAT directory clusters its allocation table
// marks in use (and the fixed FAT12/16 root directory). A quick format leaves the old volume's
// records and directory entries in place with their in-use flags: what the sweep meets outside
// the current file system's own places belongs to an earlier one and is lost, whatever its flags
// say. Where the area's start holds no valid boot sector, nothing is owned.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "ntfs/data_runs.h"

namespace kestory {

struct SweepContext;

// Reads count bytes at a byte position of the device; the bytes read, or -1.
using CurrentFsReader = std::function<int64_t(void* buffer, size_t count, int64_t position)>;

// The FAT layout a directory slot was judged with: sectors are relative to the area's start.
struct FatSlotLayout {
  uint32_t SectorBytes = 0;
  uint32_t SectorsPerCluster = 0;
  int64_t DataStartSector = 0;
};

class CurrentFileSystem {
 public:
  // Reads the boot sector at area_start; for NTFS also the $MFT's own record (and the extension
  // records its attribute list names for its $DATA).
  static CurrentFileSystem Read(int64_t area_start, CurrentFsReader reader);

  bool IsNtfs() const { return ntfs_; }
  bool IsFat() const { return fat_width_ != 0; }

  // True when the current $MFT maps record record_no to the device byte position where the
  // record was found.
  bool OwnsMftRecord(int64_t record_no, int64_t position) const;

  // True when a directory slot found at a device byte position, judged with the given layout,
  // lies in the current fixed root directory or in a data cluster the current primary allocation
  // table marks in use, and the layout is the current boot sector's.
  bool OwnsFatSlot(int64_t position, const FatSlotLayout& judged);

 private:
  // The table entry of a cluster from the primary table; 0 (free) when it cannot be read.
  uint32_t FatEntry(int64_t cluster);

  CurrentFsReader reader_;
  int64_t area_start_ = 0;

  bool ntfs_ = false;
  int64_t cluster_bytes_ = 0;
  int64_t record_bytes_ = 0;
  int64_t mft_bytes_ = 0;  // the $MFT's initialized bytes: records past them are not the MFT's
  std::vector<DataRun> mft_runs_;

  int32_t fat_width_ = 0;  // 12, 16 or 32; 0 when the area holds no FAT volume
  FatSlotLayout fat_layout_;
  int64_t fat_table_sector_ = 0;
  int64_t fat_root_sector_ = 0;   // FAT12/16: the fixed root directory
  int64_t fat_root_sectors_ = 0;  // 0 on FAT32
  int64_t fat_clusters_ = 0;
  // The table sector read last.
  int64_t cached_sector_ = -1;
  std::vector<uint8_t> cached_bytes_;
};

// The current file system of the sweep's area, read on first use and kept with the sweep.
CurrentFileSystem& CurrentFileSystemOf(SweepContext& context);

}  // namespace kestory

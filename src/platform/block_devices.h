// The block devices of this machine as sysfs describes them (/sys/block): disks, their partitions,
// sizes, sector sizes and drive types.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestory::platform {

struct BlockPartition {
  std::string name;           // "sdb1"
  std::string device_path;    // "/dev/sdb1"
  std::string device_number;  // "8:17"
  int number = 0;             // the kernel's partition number
  uint64_t start_bytes = 0;   // offset on the disk
  uint64_t length_bytes = 0;
};

struct BlockDisk {
  std::string name;           // "sdb", "nvme0n1", "loop3", "dm-0"
  std::string device_path;    // "/dev/sdb"
  std::string device_number;  // "8:16"
  uint64_t size_bytes = 0;
  uint32_t sector_size = 512;  // logical block size
  int32_t drive_type = 0;      // kDriveTypeFloppy, kDriveTypeRemovable or kDriveTypeFixed
  std::vector<BlockPartition> partitions;  // by partition number, extended containers left out
};

// Reads the disks under a sysfs block folder ("/sys/block"), sorted by name (digit runs compared
// by value). Left out: RAM disks (ram*, zram*), optical drives (sr*), hidden devices, devices of
// size 0 and loop devices without a backing file. What cannot be read is left out.
std::vector<BlockDisk> ReadBlockDisks(const std::string& sys_block_folder = "/sys/block");

// Orders device names with their digit runs compared by value: "loop2" < "loop10",
// "nvme2n1" < "nvme10n1"; letters compare as text ("sda" < "sdaa" < "sdb").
bool DeviceNameLess(const std::string& a, const std::string& b);

}  // namespace kestory::platform

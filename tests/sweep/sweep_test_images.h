// Boot sectors and drives for the sweep's tests: images in memory (or sparse files for the large
// ones) put behind a drive's device path.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "disk/drive_info.h"
#include "platform/device.h"

namespace kestory::testing {

inline void PutLe(std::string& bytes, size_t offset, uint64_t value, size_t width) {
  for (size_t i = 0; i < width; ++i)
    bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

struct Fat32Boot {
  uint16_t bytes_per_sector = 512;
  uint8_t sectors_per_cluster = 8;
  uint16_t reserved = 32;
  uint8_t fat_count = 2;
  uint32_t total = 0;
  uint32_t fat_size = 1000;
  uint32_t root_cluster = 2;
};

// A FAT32 boot sector as mkfs.fat writes one (the fields the sweep reads).
inline std::string MakeFat32Boot(const Fat32Boot& boot) {
  std::string sector(512, '\0');
  sector[0] = '\xEB';
  sector[1] = '\x58';
  sector[2] = '\x90';
  std::memcpy(&sector[3], "mkfs.fat", 8);
  PutLe(sector, 0x0B, boot.bytes_per_sector, 2);
  PutLe(sector, 0x0D, boot.sectors_per_cluster, 1);
  PutLe(sector, 0x0E, boot.reserved, 2);
  PutLe(sector, 0x10, boot.fat_count, 1);
  PutLe(sector, 0x15, 0xF8, 1);
  PutLe(sector, 0x18, 63, 2);
  PutLe(sector, 0x1A, 255, 2);
  PutLe(sector, 0x20, boot.total, 4);
  PutLe(sector, 0x24, boot.fat_size, 4);
  PutLe(sector, 0x2C, boot.root_cluster, 4);
  PutLe(sector, 0x42, 0x29, 1);
  std::memcpy(&sector[0x52], "FAT32   ", 8);
  PutLe(sector, 0x1FE, 0xAA55, 2);
  return sector;
}

struct NtfsBoot {
  uint16_t bytes_per_sector = 512;
  uint8_t cluster_byte = 8;
  uint64_t total = 0;
  uint8_t record_byte = 0xF6;      // 2^10 = 1,024 bytes
  uint16_t sectors_per_track = 0;  // mkntfs on an image file leaves it 0
};

inline std::string MakeNtfsBoot(const NtfsBoot& boot) {
  std::string sector(512, '\0');
  sector[0] = '\xEB';
  sector[1] = '\x52';
  sector[2] = '\x90';
  std::memcpy(&sector[3], "NTFS    ", 8);
  PutLe(sector, 0x0B, boot.bytes_per_sector, 2);
  PutLe(sector, 0x0D, boot.cluster_byte, 1);
  PutLe(sector, 0x15, 0xF8, 1);
  PutLe(sector, 0x18, boot.sectors_per_track, 2);
  PutLe(sector, 0x28, boot.total, 8);
  PutLe(sector, 0x30, 4, 8);
  PutLe(sector, 0x40, boot.record_byte, 1);
  PutLe(sector, 0x1FE, 0xAA55, 2);
  return sector;
}

inline void Place(std::string& image, int64_t offset, const std::string& bytes) {
  std::memcpy(&image[static_cast<size_t>(offset)], bytes.data(), bytes.size());
}

// A volume without letter behind device name, with the figures the platform would give it.
inline DriveInfo MemoryDrive(const std::string& name, int64_t size) {
  DriveInfo drive;
  drive.Letter = '?';
  drive.DevicePath = name;
  drive.VolumePath = name;
  drive.Label = "Unassigned";
  drive.ExtentLength = size;
  drive.TotalBytes = size;
  drive.MediaKind = kMediaRemovable;
  return drive;
}

// An unallocated area of a disk: the disk's device with a byte window.
inline DriveInfo AreaDrive(const std::string& disk_name, int64_t start, int64_t end) {
  DriveInfo drive;
  drive.Letter = '?';
  drive.RawDevicePath = disk_name;
  drive.Label = "Unallocated";
  drive.StartOffset = start;
  drive.EndOffset = end;
  drive.ExtentStart = start;
  drive.ExtentLength = end - start;
  drive.TotalBytes = end - start;
  return drive;
}

// A sparse file of size bytes with the given pieces written into it.
inline void WriteSparseImage(const std::string& path, int64_t size,
                             const std::vector<std::pair<int64_t, std::string>>& pieces) {
  int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0)
    return;
  if (ftruncate(fd, size) != 0) {
    close(fd);
    return;
  }
  for (const auto& [offset, bytes] : pieces) {
    if (pwrite(fd, bytes.data(), bytes.size(), offset) != static_cast<ssize_t>(bytes.size()))
      break;
  }
  close(fd);
}

}  // namespace kestory::testing

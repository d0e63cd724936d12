// The FAT12/16/32 boot sector (BIOS parameter block) and the volume geometry derived from it.
//
// Fields read, little-endian:
//   11 bytes per sector (16)      13 sectors per cluster (8)   14 reserved sectors (16)
//   16 number of tables (8)       17 root directory entries (16, FAT12/16)
//   22 sectors per table (16, FAT12/16; 0 on FAT32)            36 sectors per table (32, FAT32)
//   44 first cluster of the root directory (32, FAT32)         510 signature 0xAA55 (16)
#pragma once

#include <cstdint>
#include <span>

namespace kestory {

constexpr size_t kFatBytesPerSector = 11;
constexpr size_t kFatSectorsPerCluster = 13;
constexpr size_t kFatReservedSectors = 14;
constexpr size_t kFatTableCount = 16;
constexpr size_t kFatRootEntries = 17;
constexpr size_t kFatSectorsPerTable16 = 22;
constexpr size_t kFatSectorsPerTable32 = 36;
constexpr size_t kFatRootCluster = 44;
constexpr size_t kFatSignatureOffset = 510;
constexpr uint16_t kFatBootSignature = 0xAA55;

constexpr int64_t kFatDirectoryEntryBytes = 32;
// Cluster numbers below this are reserved; cluster 2 is the first of the data area.
constexpr int64_t kFatFirstDataCluster = 2;

// The geometry of one FAT volume, in sectors unless a name says otherwise.
struct FatGeometry {
  uint32_t BytesPerSector = 0;
  uint32_t SectorsPerCluster = 0;
  uint32_t ReservedSectors = 0;
  uint32_t TableCount = 0;
  uint32_t RootEntries = 0;
  uint32_t SectorsPerTable = 0;  // the 16-bit value when not 0, else the 32-bit one
  uint32_t RootCluster = 0;      // FAT32 only
  uint16_t SectorsPerTable16 = 0;

  int64_t ClusterBytes() const { return int64_t{SectorsPerCluster} * BytesPerSector; }
  // Copy k of the allocation table (0 primary, 1 secondary).
  int64_t TableStartSector(int k) const {
    return int64_t{ReservedSectors} + int64_t{k} * SectorsPerTable;
  }
  int64_t TableBytes() const { return int64_t{SectorsPerTable} * BytesPerSector; }
  // The fixed root directory of FAT12/16.
  int64_t RootDirectoryStartSector() const {
    return int64_t{ReservedSectors} + int64_t{TableCount} * SectorsPerTable;
  }
  int64_t RootDirectoryBytes() const { return int64_t{RootEntries} * kFatDirectoryEntryBytes; }
  // FAT12/16: after the fixed root (its bytes divided by the sector size, not rounded up);
  // FAT32: right after the tables.
  int64_t DataStartSector(bool fat32) const {
    return RootDirectoryStartSector() + (fat32 ? 0 : RootDirectoryBytes() / BytesPerSector);
  }
  // Byte position of cluster n (n >= 2).
  int64_t ClusterOffset(int64_t n, bool fat32) const {
    return (DataStartSector(fat32) + (n - kFatFirstDataCluster) * SectorsPerCluster) *
           BytesPerSector;
  }
};

// The five checks a FAT boot sector must pass: bytes per sector 512..2559 (divided by 512: 1 to
// 4), sectors per cluster a power of two up to 128, a cluster of at most 64 KiB, reserved sectors
// not 0, and the 0xAA55 signature. A sector shorter than 512 bytes fails.
bool VerifyFatBootSector(std::span<const uint8_t> boot);

FatGeometry ReadFatGeometry(std::span<const uint8_t> boot);

}  // namespace kestory

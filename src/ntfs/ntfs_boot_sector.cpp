#include "ntfs/ntfs_boot_sector.h"

#include "disk/boot_sector.h"
#include "platform/little_endian.h"

namespace kestory {

namespace {

constexpr uint8_t kNtfsOemText[] = {'N', 'T', 'F', 'S'};
constexpr int64_t kSmallestSector = 256;
constexpr int64_t kLargestSector = 4096;
// 2^62 is the largest power of two an int64 holds; beyond it a negative size byte is nonsense.
constexpr int kLargestSizeShift = 62;

}  // namespace

bool NtfsBootSectorValid(std::span<const uint8_t> sector) {
  using platform::ReadLe16;
  using platform::ReadLe32;
  using platform::ReadLe8;
  if (sector.size() < kNtfsBootSectorBytes)
    return false;
  for (size_t i = 0; i < sizeof(kNtfsOemText); ++i) {
    if (sector[kNtfsOemName + i] != kNtfsOemText[i])
      return false;
  }
  // The CHS geometry (sectors per track at 0x18, heads at 0x1A) is not used by any read, and
  // mkntfs leaves it 0 on image files and many devices.
  if (ReadLe8(sector, kNtfsSectorsPerCluster) == 0)
    return false;
  const uint64_t fat_fields =
      uint64_t{ReadLe16(sector, kNtfsReservedSectors)} + ReadLe8(sector, kNtfsFatCount) +
      ReadLe16(sector, kNtfsRootEntries) + ReadLe16(sector, kNtfsTotalSectors16) +
      ReadLe16(sector, kNtfsSectorsPerFat) + ReadLe32(sector, kNtfsTotalSectors32);
  return fat_fields == 0 && ReadLe16(sector, kNtfsSignature) == kBootSignatureValue;
}

NtfsGeometry ReadNtfsGeometry(std::span<const uint8_t> sector) {
  NtfsGeometry geometry;
  geometry.BytesPerSector = platform::ReadLe16(sector, kNtfsBytesPerSector);
  geometry.SectorsPerCluster = SectorsPerClusterOf(sector);
  geometry.TotalSectors = static_cast<int64_t>(platform::ReadLe64(sector, kNtfsTotalSectors));
  geometry.MftCluster = static_cast<int64_t>(platform::ReadLe64(sector, kNtfsMftCluster));
  geometry.ClustersPerMftRecord =
      static_cast<int8_t>(platform::ReadLe8(sector, kNtfsClustersPerMftRecord));
  return geometry;
}

int64_t MftRecordBytes(int8_t clusters_per_record, int64_t cluster_bytes) {
  int64_t bytes = 0;
  if (clusters_per_record < 0) {
    const int shift = -int{clusters_per_record};
    if (shift > kLargestSizeShift)
      return 0;
    bytes = int64_t{1} << shift;
  } else {
    if (cluster_bytes <= 0 || cluster_bytes > kLargestMftRecord)
      return 0;
    bytes = clusters_per_record * cluster_bytes;
  }
  if (bytes < kSmallestMftRecord || bytes > kLargestMftRecord || (bytes & (bytes - 1)) != 0)
    return 0;
  return bytes;
}

bool UsableNtfsSectorSize(int64_t bytes_per_sector) {
  return bytes_per_sector >= kSmallestSector && bytes_per_sector <= kLargestSector &&
         (bytes_per_sector & (bytes_per_sector - 1)) == 0;
}

}  // namespace kestory

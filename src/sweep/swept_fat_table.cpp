#include "sweep/swept_fat_table.h"

#include <algorithm>
#include <array>
#include <optional>

#include "catalogue/file_info.h"
#include "catalogue/scan_session.h"
#include "disk/drive_info.h"
#include "fat/fat_table.h"
#include "platform/little_endian.h"
#include "sweep/fat_copy_cache.h"
#include "sweep/sweep_device.h"

namespace kestory {

namespace {

constexpr uint32_t kEntryBytes = 4;
// FAT32 entries hold 28 bits; the top four are reserved and not part of the cluster number.
constexpr uint32_t kFat32EntryMask = 0x0FFFFFFF;
constexpr uint32_t kFat32EndMark = 0x0FFFFFF0;
constexpr uint32_t kFirstDataCluster = 2;

// Where cluster c's entry lies in a table and how many bytes hold it: FAT12 entries take a byte
// and a half (two bytes read, then shifted or masked), FAT16 two bytes, FAT32 four.
struct EntryPlace {
  uint64_t Offset = 0;
  uint32_t Bytes = 0;
};

EntryPlace PlaceOf(uint8_t bits, uint32_t cluster) {
  if (bits == 12)
    return {uint64_t{cluster} + cluster / 2, 2};
  if (bits == 16)
    return {uint64_t{cluster} * 2, 2};
  return {uint64_t{cluster} * kEntryBytes, kEntryBytes};
}

// A FAT12/16 value in the FAT32 scale the callers compare with: the reserved range at the top of
// each width (bad-cluster and end marks) maps onto the same range of FAT32.
uint32_t WidenValue(uint32_t raw, uint8_t bits, uint32_t cluster) {
  if (bits == 32)
    return raw & kFat32EntryMask;
  uint32_t value = raw;
  if (bits == 12)
    value = (cluster % 2 != 0) ? (raw >> 4) : raw;
  value = MaskFatValue(value, bits);
  const uint32_t threshold = FatChainEndThreshold(bits);
  return value >= threshold ? kFat32EndMark + (value - threshold) : value;
}

// The entry of cluster c in table copy 0 or 1: from the in-memory copy when it holds it, else from
// the device; none when c lies past the table or the read fails.
std::optional<uint32_t> TableEntry(const DriveInfo& drive, int32_t copy, uint32_t cluster) {
  const SweepGeometry& geometry = drive.Sweep;
  const EntryPlace place = PlaceOf(geometry.FatBits, cluster);
  std::optional<uint32_t> value = CachedFatBytes(copy, place.Offset, place.Bytes);
  if (!value) {
    const uint64_t table_bytes = uint64_t{geometry.FatSize} * geometry.SectorBytes;
    if (place.Offset + place.Bytes > table_bytes)
      return std::nullopt;
    const int64_t position =
        drive.StartOffset +
        (int64_t{geometry.FatReserved} + int64_t{copy} * geometry.FatSize) * geometry.SectorBytes +
        static_cast<int64_t>(place.Offset);
    std::array<uint8_t, kEntryBytes> bytes{};
    if (ReadDeviceRange(bytes.data(), place.Bytes, position) != place.Bytes)
      return std::nullopt;
    value =
        place.Bytes == 2 ? uint32_t{platform::ReadLe16(bytes, 0)} : platform::ReadLe32(bytes, 0);
  }
  return WidenValue(*value, geometry.FatBits, cluster);
}

}  // namespace

uint32_t SweepFatNext(uint32_t cluster, bool deleted) {
  if (CurrentDrive < 0 || CurrentDrive >= static_cast<int32_t>(Drives.size()))
    return 0;
  const DriveInfo& drive = Drives[static_cast<size_t>(CurrentDrive)];
  if (!drive.Sweep.FatBootFound)
    return cluster + 1;
  const std::optional<uint32_t> first = TableEntry(drive, 0, cluster);
  if (drive.Sweep.FatCount < 2)
    return first.value_or(0);
  const std::optional<uint32_t> second = TableEntry(drive, 1, cluster);
  if (SecondaryFatChosen || !first)
    return second.value_or(0);
  if (!second || *first == *second)
    return *first;
  if (deleted && (*first == 0 || *second == 0))
    return 0;
  return *second;
}

int32_t SweepFatStatus(uint32_t cluster, bool deleted, int64_t size) {
  if (!deleted || size <= 0)
    return kStatusExcellent;
  if (CurrentDrive < 0 || CurrentDrive >= static_cast<int32_t>(Drives.size()))
    return kStatusUnknown;
  const SweepGeometry& geometry = Drives[static_cast<size_t>(CurrentDrive)].Sweep;
  const int64_t cluster_bytes = int64_t{geometry.FatSectorsPerCluster} * geometry.SectorBytes;
  if (cluster_bytes <= 0)
    return kStatusUnknown;
  const int64_t clusters = (size + cluster_bytes - 1) / cluster_bytes;
  // Clusters past the volume's last one are not free: the count stops there.
  const int64_t last =
      std::min<int64_t>(int64_t{cluster} + clusters, geometry.FatClusterCount + kFirstDataCluster);
  // Only a 0 entry is free: an end mark or a bad-cluster mark belongs to a file of the volume as
  // it is now (a one-cluster file is a single end mark).
  int64_t free = 0;
  for (int64_t k = cluster; k < last && !StopRequested; ++k) {
    if (SweepFatNext(static_cast<uint32_t>(k), deleted) == 0)
      ++free;
  }
  return static_cast<int32_t>(std::min<int64_t>(kStatusExcellent, free * 100 / clusters));
}

}  // namespace kestory

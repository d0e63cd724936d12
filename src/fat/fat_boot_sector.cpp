#include "fat/fat_boot_sector.h"

#include "platform/little_endian.h"

namespace kestory {

namespace {

constexpr uint32_t kSectorUnit = 512;
constexpr uint32_t kMaxSectorUnits = 4;
// Disks with 4096-byte logical sectors (4Kn) carry FAT volumes whose sectors are that size.
constexpr uint32_t kLargeSectorBytes = 4096;
constexpr size_t kBootBytes = 512;

bool IsPowerOfTwoUpTo128(uint32_t value) {
  return value >= 1 && value <= 128 && (value & (value - 1)) == 0;
}

}  // namespace

bool VerifyFatBootSector(std::span<const uint8_t> boot) {
  if (boot.size() < kBootBytes)
    return false;
  const FatGeometry geometry = ReadFatGeometry(boot);
  const uint32_t units = geometry.BytesPerSector / kSectorUnit;
  if ((units < 1 || units > kMaxSectorUnits) && geometry.BytesPerSector != kLargeSectorBytes)
    return false;
  // Clusters are at most 128 sectors of 4096 bytes (512 KiB): mkfs.fat makes volumes with
  // clusters above 64 KiB and Linux mounts them, so they are read like any other.
  if (!IsPowerOfTwoUpTo128(geometry.SectorsPerCluster))
    return false;
  if (geometry.ReservedSectors == 0)
    return false;
  return platform::ReadLe16(boot, kFatSignatureOffset) == kFatBootSignature;
}

FatGeometry ReadFatGeometry(std::span<const uint8_t> boot) {
  FatGeometry geometry;
  geometry.BytesPerSector = platform::ReadLe16(boot, kFatBytesPerSector);
  geometry.SectorsPerCluster = platform::ReadLe8(boot, kFatSectorsPerCluster);
  geometry.ReservedSectors = platform::ReadLe16(boot, kFatReservedSectors);
  geometry.TableCount = platform::ReadLe8(boot, kFatTableCount);
  geometry.RootEntries = platform::ReadLe16(boot, kFatRootEntries);
  geometry.SectorsPerTable16 = platform::ReadLe16(boot, kFatSectorsPerTable16);
  geometry.SectorsPerTable = geometry.SectorsPerTable16 != 0
                                 ? geometry.SectorsPerTable16
                                 : platform::ReadLe32(boot, kFatSectorsPerTable32);
  geometry.RootCluster = platform::ReadLe32(boot, kFatRootCluster);
  return geometry;
}

}  // namespace kestory

// The geometry of the FAT and NTFS file systems that a drive held, from their boot sectors: the
// FAT12/16/32 boot sector at sector 0 (a quick format writes the same geometry again), the FAT32
// backup at sector 6, the NTFS boot sector at sector 0 and
// its backup in the last sector of the volume, each also looked for one track (0x7E00 bytes)
// later and earlier, where a partition that was moved or recreated may have left them.
#include "sweep/sweep_geometry_detection.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <vector>

#include "disk/boot_sector.h"
#include "disk/drive_info.h"
#include "fat/fat_table.h"
#include "ntfs/ntfs_boot_sector.h"
#include "platform/little_endian.h"
#include "sweep/sweep_device.h"

namespace kestory {
namespace {

using platform::ReadLe16;
using platform::ReadLe32;
using platform::ReadLe64;
using platform::ReadLe8;

// FAT boot-sector fields beyond those of disk/boot_sector.h.
constexpr size_t kFatReservedSectors = 0x0E;  // 16-bit
constexpr size_t kFatTableCount = 0x10;       // 8-bit
constexpr size_t kFatRootEntries = 0x11;      // 16-bit
constexpr size_t kFatSectorsPerFat16 = 0x16;  // 16-bit
constexpr size_t kFatSectorsPerFat32 = 0x24;  // 32-bit
constexpr size_t kFatRootCluster = 0x2C;      // 32-bit
constexpr size_t kNtfsRecordSizeByte = 0x40;  // signed 8-bit

// One track of 63 sectors of 512 bytes: how far a boot sector may sit off the recorded start.
constexpr int64_t kTrackBytes = 0x7E00;
constexpr int64_t kFat32BackupSector = 6;
constexpr size_t kProbeBytes = 512;
constexpr int64_t kLargestClusterBytes = 65536;
// FAT12/16 cluster numbers have at most 16 bits.
constexpr int64_t kFat16ClusterLimit = 0xFFF5;
// FAT32 cluster numbers have 28 bits: no geometry counts more clusters than that.
constexpr int64_t kFat32ClusterLimit = 0x10000000;
constexpr int32_t kDefaultNtfsRecordBytes = 1024;
constexpr uint32_t kDefaultNtfsSectorsPerCluster = 8;
constexpr uint32_t kLargestSectorBytes = 65536;

// Defaults of a FAT32 volume formatted over the whole area.
constexpr uint16_t kDefaultFatReserved = 32;
constexpr uint8_t kDefaultFatCount = 2;
constexpr uint32_t kDefaultFatRootCluster = 2;

struct DefaultClusterStep {
  int64_t below_sectors;
  uint32_t sectors_per_cluster;
};
constexpr std::array<DefaultClusterStep, 5> kDefaultClusterSteps{{
    {66601, 0},
    {532481, 1},
    {16777217, 8},
    {33554433, 16},
    {67108865, 32},
}};
constexpr uint32_t kLargestDefaultSectorsPerCluster = 64;

bool IsPowerOfTwo(uint64_t value) {
  return value != 0 && (value & (value - 1)) == 0;
}

int64_t ClampToInt64(uint64_t value) {
  return static_cast<int64_t>(
      std::min<uint64_t>(value, static_cast<uint64_t>(std::numeric_limits<int64_t>::max())));
}

// The total sectors a FAT32 boot sector states: the larger of its 16-bit and 32-bit totals.
int64_t FatBootTotal(std::span<const uint8_t> boot) {
  return std::max<int64_t>(ReadLe16(boot, kBootTotalSectors16),
                           ReadLe32(boot, kBootTotalSectors32));
}

int64_t NtfsBootTotal(std::span<const uint8_t> boot) {
  return ClampToInt64(ReadLe64(boot, kBootNtfsTotalSectors));
}

// A boot sector found by the probes, with where it sat relative to the recorded positions.
struct FoundBoot {
  std::vector<uint8_t> sector;
  int64_t shift = 0;
};

enum BootKind { kFatBoot, kNtfsBoot };

class GeometryProbe {
 public:
  GeometryProbe(DriveInfo& drive, platform::ByteSource& source)
      : drive_(drive),
        source_(source),
        device_bytes_(ClampToInt64(source.Size())),
        sector_bytes_(source.SectorSize()),
        start_(std::max<int64_t>(0, drive.StartOffset)),
        end_(drive.EndOffset > 0 ? std::min(drive.EndOffset, device_bytes_) : device_bytes_) {}

  bool HasArea() const {
    return sector_bytes_ > 0 && sector_bytes_ <= kLargestSectorBytes && start_ < end_;
  }

  void Run() {
    for (int64_t shift : {int64_t{0}, kTrackBytes, -kTrackBytes}) {
      if (fat_ && ntfs_)
        break;
      ProbeRound(shift);
    }
    Apply();
  }

 private:
  // The three probes with every position moved by shift bytes.
  void ProbeRound(int64_t shift) {
    std::vector<uint8_t> sector;
    if (ReadSector(start_ + shift, sector)) {
      if (!fat_ && (Fat32BootSectorValid(sector) || Fat16BootSectorValid(sector))) {
        Found(kFatBoot, sector, shift, true);
      } else if (!ntfs_ && NtfsLikeBootSector(sector)) {
        Found(kNtfsBoot, sector, shift, true);
      }
    }
    if (!fat_ && ReadSector(start_ + shift + kFat32BackupSector * sector_bytes_, sector) &&
        Fat32BootSectorValid(sector)) {
      Found(kFatBoot, sector, shift, !ntfs_);
    }
    if (!ntfs_ && ReadSector(end_ + shift - sector_bytes_, sector) && NtfsLikeBootSector(sector)) {
      if (shift != 0 && !fat_)
        end_shift_ = shift;
      Found(kNtfsBoot, sector, shift, !fat_);
    }
  }

  // Keeps a boot sector; its total counts when adopt is set; one found away from the recorded
  // start moves the start unless the other kind was found before.
  void Found(BootKind kind, const std::vector<uint8_t>& sector, int64_t shift, bool adopt) {
    const bool is_fat = kind == kFatBoot;
    const bool other_found = is_fat ? ntfs_.has_value() : fat_.has_value();
    std::optional<FoundBoot>& found = is_fat ? fat_ : ntfs_;
    found.emplace();
    found->sector = sector;
    found->shift = shift;
    if (adopt) {
      const int64_t total = is_fat ? FatBootTotal(sector) : NtfsBootTotal(sector);
      // A boot sector that states no size cannot shrink the sweep to nothing.
      if (total > 0)
        boot_totals_.push_back(total);
    }
    if (shift != 0 && !other_found)
      start_shift_ = shift;
    // An image file cannot tell its sector size; the first boot sector found says it.
    if (!source_.SectorSizeKnown() && !sector_size_from_boot_) {
      const uint32_t stated = StatedSectorSize(sector);
      if (stated != 0) {
        sector_bytes_ = stated;
        sector_size_from_boot_ = true;
      }
    }
  }

  bool ReadSector(int64_t position, std::vector<uint8_t>& sector) {
    const int64_t length = std::max<int64_t>(sector_bytes_, kProbeBytes);
    if (position < 0 || position > device_bytes_ - length)
      return false;
    sector.assign(static_cast<size_t>(length), 0);
    return ReadDeviceBytes(sector.data(), sector.size(), position) == length;
  }

  void Apply() {
    SweepGeometry& geometry = drive_.Sweep;
    const int64_t start = start_ + start_shift_;
    const int64_t end = end_ + end_shift_;
    drive_.StartOffset = start;
    if (end_shift_ != 0)
      drive_.EndOffset = end;
    const int64_t area_bytes = end - start;

    geometry.SectorBytes = sector_bytes_;
    geometry.TotalSectors = area_bytes / sector_bytes_;
    for (int64_t total : boot_totals_)
      geometry.TotalSectors = std::min(geometry.TotalSectors, total);

    if (ntfs_) {
      NtfsGeometryFrom(ntfs_->sector);
    } else {
      geometry.NtfsSectorsPerCluster = kDefaultNtfsSectorsPerCluster;
      geometry.NtfsClusterTotal = geometry.TotalSectors / kDefaultNtfsSectorsPerCluster;
      geometry.NtfsRecordBytes = kDefaultNtfsRecordBytes;
    }
    if (fat_) {
      // The file system's own size where the platform knows it, else the area's.
      const int64_t bytes =
          drive_.TotalBytes > 0 && drive_.TotalBytes <= area_bytes ? drive_.TotalBytes : area_bytes;
      FatGeometryFrom(fat_->sector, bytes);
    } else {
      FatDefaults();
    }
    geometry.FatBootFound = fat_.has_value();
    geometry.NtfsBootFound = ntfs_.has_value();
    if (ntfs_)
      drive_.FsType = kFsNtfs;
    if (fat_)
      drive_.FsType = Fat32BootSectorValid(fat_->sector) ? kFsFat32 : kFsFat;
  }

  void FatGeometryFrom(std::span<const uint8_t> boot, int64_t bytes) {
    if (!Fat32BootSectorValid(boot)) {
      Fat16GeometryFrom(boot);
      return;
    }
    SweepGeometry& geometry = drive_.Sweep;
    geometry.FatBits = 32;
    geometry.FatRootSectors = 0;
    geometry.FatSectorsPerCluster = ReadLe8(boot, kBootSectorsPerCluster);
    const int64_t cluster_bytes =
        int64_t{geometry.FatSectorsPerCluster} * ReadLe16(boot, kBootBytesPerSector);
    geometry.FatClusterCount =
        cluster_bytes > 0 ? std::min(bytes / cluster_bytes, kFat32ClusterLimit) : 0;
    geometry.FatCount = ReadLe8(boot, kFatTableCount);
    geometry.FatReserved = ReadLe16(boot, kFatReservedSectors);
    geometry.FatSize = ReadLe32(boot, kFatSectorsPerFat32);
    geometry.FatRootCluster = ReadLe32(boot, kFatRootCluster);
    geometry.FatDataStart = int64_t{geometry.FatCount} * geometry.FatSize + geometry.FatReserved;
  }

  // FAT12/16: the tables, then the fixed root directory, then cluster 2. FatClusterCount is one
  // more than the highest cluster number the tables can name.
  void Fat16GeometryFrom(std::span<const uint8_t> boot) {
    SweepGeometry& geometry = drive_.Sweep;
    geometry.FatSectorsPerCluster = ReadLe8(boot, kBootSectorsPerCluster);
    geometry.FatCount = ReadLe8(boot, kFatTableCount);
    geometry.FatReserved = ReadLe16(boot, kFatReservedSectors);
    geometry.FatSize = ReadLe16(boot, kFatSectorsPerFat16);
    geometry.FatRootCluster = 0;
    const int64_t bytes_per_sector = ReadLe16(boot, kBootBytesPerSector);
    const int64_t root_bytes = int64_t{ReadLe16(boot, kFatRootEntries)} * 32;
    geometry.FatRootSectors =
        static_cast<uint32_t>((root_bytes + bytes_per_sector - 1) / bytes_per_sector);
    geometry.FatDataStart = int64_t{geometry.FatCount} * geometry.FatSize + geometry.FatReserved +
                            geometry.FatRootSectors;
    const int64_t data_sectors = std::max<int64_t>(0, FatBootTotal(boot) - geometry.FatDataStart);
    const int64_t clusters =
        std::min(data_sectors / geometry.FatSectorsPerCluster, kFat16ClusterLimit);
    geometry.FatBits = static_cast<uint8_t>(FatWidthFor(kFsFat, clusters));
    geometry.FatClusterCount = clusters + 2;
  }

  void NtfsGeometryFrom(std::span<const uint8_t> boot) {
    SweepGeometry& geometry = drive_.Sweep;
    const int64_t per_cluster = SectorsPerClusterOf(boot);
    geometry.NtfsSectorsPerCluster = static_cast<uint32_t>(per_cluster);
    geometry.NtfsClusterTotal = per_cluster > 0 ? NtfsBootTotal(boot) / per_cluster : 0;
    int64_t bytes_per_sector = ReadLe16(boot, kBootBytesPerSector);
    if (!IsPowerOfTwo(static_cast<uint64_t>(bytes_per_sector)))
      bytes_per_sector = sector_bytes_;
    const int64_t record_bytes = MftRecordBytes(
        static_cast<int8_t>(ReadLe8(boot, kNtfsRecordSizeByte)), per_cluster * bytes_per_sector);
    geometry.NtfsRecordBytes =
        record_bytes > 0 ? static_cast<int32_t>(record_bytes) : kDefaultNtfsRecordBytes;
  }

  // A FAT32 volume as the format tool would lay it over the whole area.
  void FatDefaults() {
    SweepGeometry& geometry = drive_.Sweep;
    geometry.FatBits = 32;
    geometry.FatRootSectors = 0;
    const int64_t total = geometry.TotalSectors;
    uint32_t per_cluster = kLargestDefaultSectorsPerCluster;
    for (const DefaultClusterStep& step : kDefaultClusterSteps) {
      if (total < step.below_sectors) {
        per_cluster = step.sectors_per_cluster;
        break;
      }
    }
    geometry.FatSectorsPerCluster = per_cluster;
    if (per_cluster == 0) {
      // Too small for FAT32: a FAT12/16 volume whose boot sector is gone (unless an NTFS boot
      // sector says what the area held). Its cluster size and data start are unknown until the
      // directory starts the sweep meets tell them; until then a cluster number can only be
      // below the sector count.
      geometry.FatClusterCount = ntfs_ ? 0 : total;
      geometry.FatSize = 0;
      geometry.FatDataStart = 0;
      geometry.FatReserved = 0;
      geometry.FatCount = 0;
      geometry.FatRootCluster = 0;
      return;
    }
    geometry.FatReserved = kDefaultFatReserved;
    geometry.FatCount = kDefaultFatCount;
    geometry.FatRootCluster = kDefaultFatRootCluster;
    geometry.FatClusterCount = std::min<int64_t>(total / per_cluster, kFat32ClusterLimit);
    const int64_t entries_per_unit = (int64_t{per_cluster} * 256 + 2) / 2;
    const int64_t fat_size =
        (total - kDefaultFatReserved + entries_per_unit - 1) / entries_per_unit;
    geometry.FatSize = static_cast<uint32_t>(
        std::clamp<int64_t>(fat_size, 0, std::numeric_limits<uint32_t>::max()));
    int64_t data_start = 2 * int64_t{geometry.FatSize} + per_cluster + kDefaultFatReserved;
    int64_t power = 1;
    while (power < data_start)
      power <<= 1;
    geometry.FatDataStart = power;
  }

  DriveInfo& drive_;
  platform::ByteSource& source_;
  int64_t device_bytes_;
  uint32_t sector_bytes_;
  bool sector_size_from_boot_ = false;
  int64_t start_;
  int64_t end_;
  int64_t start_shift_ = 0;
  int64_t end_shift_ = 0;
  std::optional<FoundBoot> fat_;
  std::optional<FoundBoot> ntfs_;
  std::vector<int64_t> boot_totals_;
};

}  // namespace

bool Fat32BootSectorValid(std::span<const uint8_t> sector) {
  if (sector.size() < kBootSectorBytes)
    return false;
  // 512, 1,024, 1,536 or 2,048 bytes as the format allows, and 4,096 for disks with 4 KiB sectors.
  const uint32_t sectors_of_512 = ReadLe16(sector, kBootBytesPerSector) / 512;
  if (sectors_of_512 < 1 || (sectors_of_512 > 4 && sectors_of_512 != 8))
    return false;
  const uint8_t per_cluster = ReadLe8(sector, kBootSectorsPerCluster);
  if (!IsPowerOfTwo(per_cluster))
    return false;
  if (int64_t{per_cluster} * ReadLe16(sector, kBootBytesPerSector) > kLargestClusterBytes)
    return false;
  return ReadLe16(sector, kFatRootEntries) == 0 && ReadLe16(sector, kFatSectorsPerFat16) == 0 &&
         ReadLe16(sector, kFatReservedSectors) != 0 &&
         ReadLe16(sector, kBootSignature) == kBootSignatureWord;
}

// What a FAT12 or FAT16 format writes (and a quick format writes again with the same values):
// the checks every FAT boot sector passes, a fixed root directory, 16-bit sectors per table, one
// to four tables, and a total that leaves room for the tables, the root and a cluster.
bool Fat16BootSectorValid(std::span<const uint8_t> sector) {
  if (sector.size() < kBootSectorBytes)
    return false;
  const uint32_t bytes_per_sector = ReadLe16(sector, kBootBytesPerSector);
  const uint32_t sectors_of_512 = bytes_per_sector / 512;
  if (bytes_per_sector % 512 != 0 || sectors_of_512 < 1 ||
      (sectors_of_512 > 4 && sectors_of_512 != 8))
    return false;
  const uint8_t per_cluster = ReadLe8(sector, kBootSectorsPerCluster);
  if (!IsPowerOfTwo(per_cluster) || int64_t{per_cluster} * bytes_per_sector > kLargestClusterBytes)
    return false;
  const uint32_t reserved = ReadLe16(sector, kFatReservedSectors);
  const uint32_t tables = ReadLe8(sector, kFatTableCount);
  const uint32_t root_entries = ReadLe16(sector, kFatRootEntries);
  const uint32_t table_sectors = ReadLe16(sector, kFatSectorsPerFat16);
  if (reserved == 0 || tables < 1 || tables > 4 || root_entries == 0 || table_sectors == 0)
    return false;
  if (ReadLe16(sector, kBootSignature) != kBootSignatureWord)
    return false;
  const int64_t root_sectors =
      (int64_t{root_entries} * 32 + bytes_per_sector - 1) / bytes_per_sector;
  const int64_t data_start = reserved + int64_t{tables} * table_sectors + root_sectors;
  return FatBootTotal(sector) >= data_start + per_cluster;
}

// The sectors-per-track word is not tested: mkntfs leaves it 0 on an image file.
bool NtfsLikeBootSector(std::span<const uint8_t> sector) {
  if (sector.size() < kBootSectorBytes)
    return false;
  if (SectorsPerClusterOf(sector) == 0)
    return false;
  const uint64_t fat_fields =
      uint64_t{ReadLe16(sector, kFatReservedSectors)} + ReadLe8(sector, kFatTableCount) +
      ReadLe16(sector, kFatRootEntries) + ReadLe16(sector, kBootTotalSectors16) +
      ReadLe16(sector, kFatSectorsPerFat16) + ReadLe32(sector, kBootTotalSectors32);
  return fat_fields == 0 && ReadLe16(sector, kBootSignature) == kBootSignatureWord;
}

void DetectSweepGeometry(int32_t drive_index) {
  if (drive_index < 0 || drive_index >= static_cast<int32_t>(Drives.size()))
    return;
  DriveInfo& drive = Drives[drive_index];
  drive.Sweep.FatBootFound = false;
  drive.Sweep.NtfsBootFound = false;
  drive.Sweep.FatSize = 0;
  // The NTFS volumes are worked out anew by each sweep from the records it meets.
  drive.Sweep.NtfsVolumes.clear();
  drive.Sweep.NtfsVolumeProbes = 0;
  if (!OpenSweepDevice(drive, SweepAccess::Normal))
    return;
  GeometryProbe probe(drive, *SweepDeviceSource());
  if (probe.HasArea())
    probe.Run();
  else
    drive.Sweep.TotalSectors = 0;  // offsets that leave nothing of the device to sweep
  CloseSweepDevice();
}

}  // namespace kestory

/*
 * Marks the sector ranges of the swept area that hold file-system metadata, so the sweep can tell
 * them apart from file data. RecordZones keeps these ranges as a map of disjoint, merged half-open
 * sector intervals clipped to the area. Boot sectors found by probing fixed positions
 * (AddBootRecordZones) or inside read chunks (NoteChunkBootSectors) go through BootZones, which
 * adds the NTFS MFT system records and mirror, the FAT32 root cluster or the FAT12/16 root
 * directory. NoteChunkRecords adds MFT extents and FAT directory clusters found in chunk data,
 * NextVolumeBoundary gives the next likely partition start, and OpenFatDirectories counts FAT
 * directories that continue past a cluster.
 */
#include "sweep/sweep_record_zones.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <limits>
#include <optional>
#include <vector>

#include "disk/boot_sector.h"
#include "disk/sweep_geometry.h"
#include "fat/fat_boot_sector.h"
#include "ntfs/data_runs.h"
#include "ntfs/mft_record.h"
#include "ntfs/ntfs_attribute.h"
#include "ntfs/ntfs_boot_sector.h"
#include "platform/little_endian.h"
#include "sweep/fat_slot_check.h"
#include "sweep/sweep_geometry_detection.h"

namespace kestory {
namespace {

using platform::ReadLe16;
using platform::ReadLe32;
using platform::ReadLe64;
using platform::ReadLe8;

// 63 sectors of 512 bytes: the shift probed after and before the area's start.
constexpr int64_t kTrackBytes = 0x7E00;
// Where partitions begin: 1 MiB boundaries, and on old disks cylinders of 255 heads x 63 sectors.
constexpr int64_t kMebibyte = 1 << 20;
constexpr int64_t kTrackSectors = 63;
// 16065 sectors per cylinder.
constexpr int64_t kCylinderSectors = 255 * kTrackSectors;
// The FAT32 backup boot sector sits in sector 6 of its volume.
constexpr int64_t kFat32BackupSector = 6;
// Boot-sector checks need at least 512 bytes, even where the device's sectors are smaller.
constexpr size_t kProbeBytes = 512;

// NTFS boot-sector fields beyond those of disk/boot_sector.h.
constexpr size_t kNtfsMftCluster = 0x30;      // 64-bit
constexpr size_t kNtfsMirrorCluster = 0x38;   // 64-bit
// Decoded by MftRecordBytes together with the cluster size.
constexpr size_t kNtfsRecordSizeByte = 0x40;  // signed 8-bit

// The system records at the MFT's start (records 0 to 15) and the four its mirror copies.
constexpr int64_t kMftSystemRecords = 16;
constexpr int64_t kMirrorRecords = 4;
// Used when the record size is unknown or does not decode to a positive value.
constexpr int64_t kDefaultRecordBytes = 1024;

// FAT directory slots.
constexpr size_t kSlotBytes = 32;
constexpr size_t kSlotAttributes = 11;
constexpr size_t kSlotClusterHigh = 20;
constexpr size_t kSlotClusterLow = 26;
constexpr size_t kSlotSize = 28;
constexpr uint8_t kAttrVolumeLabel = 0x08;
constexpr uint8_t kAttrDirectory = 0x10;
constexpr uint8_t kAttrLongName = 0x0F;
// Valid slots never set the top two attribute bits, so a slot with either set is rejected.
constexpr uint8_t kAttrUnused = 0xC0;
// A deleted slot's first name byte; SubdirectoryCluster accepts it in place of a name character.
constexpr uint8_t kDeletedMark = 0xE5;
constexpr uint32_t kFirstDataCluster = 2;

// NTFS 3.1 records keep their own number at 0x2C, their update sequence array at 0x30.
constexpr size_t kRecordNumber = 0x2C;
// Only records whose update sequence array starts here keep their own number at 0x2C.
constexpr uint16_t kRecordUsaOffset31 = 0x30;
constexpr size_t kFileNameLength = 0x40;
constexpr size_t kFileNameChars = 0x42;
constexpr std::array<char16_t, 4> kMftName{u'$', u'M', u'F', u'T'};

// Example: 512 & 511 is 0, so true; 0 and negative values are false.
bool IsPowerOfTwo(int64_t value) {
  return value > 0 && (value & (value - 1)) == 0;
}

// a * b + c, or nothing when it leaves the 64-bit range.
std::optional<int64_t> MulAdd(int64_t a, int64_t b, int64_t c) {
  int64_t product = 0;
  int64_t sum = 0;
  // Example: a = 3, b = 512, c = -100 gives 1436; a product or sum past the int64_t range gives
  // nullopt.
  if (__builtin_mul_overflow(a, b, &product) || __builtin_add_overflow(product, c, &sum))
    return std::nullopt;
  return sum;
}

// Adds the bytes at byte position start (counted from the area's start) .. start + length - 1.
void AddBytes(RecordZones& zones, std::optional<int64_t> start, int64_t length,
              uint32_t sector_bytes) {
  // A nullopt start comes from an overflowing MulAdd; nothing is added.
  if (!start || length <= 0 || sector_bytes == 0)
    return;
  // Rounds toward minus infinity, so a start of -100 with 512-byte sectors gives sector -1; Add
  // clips it to 0.
  const int64_t first = *start >= 0
                            ? *start / sector_bytes
                            : -((-*start + sector_bytes - 1) / static_cast<int64_t>(sector_bytes));
  int64_t end = 0;
  if (__builtin_add_overflow(*start, length, &end))
    end = std::numeric_limits<int64_t>::max() - sector_bytes;
  // The sector that holds the last byte: start 1000 and length 100 end at byte 1100, so sectors 1
  // to 2 are added.
  const int64_t last = (end - 1) >= 0 ? (end - 1) / sector_bytes : -1;
  zones.Add(first, last - first + 1);
}

// The bytes per sector a boot sector states, when it is one a volume can have.
int64_t StatedBytesPerSector(std::span<const uint8_t> boot) {
  const int64_t bytes = ReadLe16(boot, kBootBytesPerSector);
  // Zero means no usable size; callers fall back or give up on it.
  return IsPowerOfTwo(bytes) && bytes >= 256 && bytes <= 4096 ? bytes : 0;
}

// Where a sector was read decides what it may be taken as: at a FAT backup position only FAT32, at
// the NTFS backup position only NTFS, and FAT12/16 only at a volume's start.
enum class Probe { Start, FatBackup, NtfsBackup };

class BootZones {
 public:
  BootZones(RecordZones& zones, uint32_t sector_bytes)
      : zones_(zones), sector_bytes_(sector_bytes) {}

  // A sector read at byte position at (counted from the area's start).
  void Add(std::span<const uint8_t> boot, int64_t at, Probe probe) {
    // NTFS is tested first, so a sector that looks like NTFS is never taken as FAT.
    if (NtfsLikeBootSector(boot)) {
      if (probe != Probe::FatBackup)
        AddNtfs(boot, at, probe == Probe::NtfsBackup);
    } else if (Fat32BootSectorValid(boot)) {
      if (probe != Probe::NtfsBackup)
        AddFat32(boot, at, probe == Probe::FatBackup);
    } else if (probe == Probe::Start && Fat16BootSectorValid(boot)) {
      AddFat16(boot, at);
    }
  }

 private:
  void AddNtfs(std::span<const uint8_t> boot, int64_t at, bool backup) {
    // Falls back to the device's sector size when the stated one is not usable.
    const int64_t bytes_per_sector =
        StatedBytesPerSector(boot) != 0 ? StatedBytesPerSector(boot) : int64_t{sector_bytes_};
    const int64_t cluster_bytes = SectorsPerClusterOf(boot) * bytes_per_sector;
    // A cluster size of zero or less would put every cluster at the volume's start.
    if (cluster_bytes <= 0)
      return;
    // The backup sits in the sector after the last one the volume counts.
    int64_t volume = at;
    if (backup) {
      const auto total = static_cast<int64_t>(
          std::min<uint64_t>(ReadLe64(boot, kBootNtfsTotalSectors),
                             static_cast<uint64_t>(std::numeric_limits<int64_t>::max())));
      // The volume starts total sectors before its backup: a backup at byte 1,048,576,000 stating
      // 2,048,000 sectors of 512 bytes puts the volume at byte 0.
      const std::optional<int64_t> start = MulAdd(-total, bytes_per_sector, at);
      if (!start)
        return;
      volume = *start;
    }
    int64_t record_bytes =
        MftRecordBytes(static_cast<int8_t>(ReadLe8(boot, kNtfsRecordSizeByte)), cluster_bytes);
    if (record_bytes <= 0)
      record_bytes = kDefaultRecordBytes;
    // Byte position of a cluster number read from the boot sector; numbers beyond the int64_t
    // range or overflowing products give nullopt.
    const auto cluster_at = [&](size_t field) -> std::optional<int64_t> {
      const uint64_t cluster = ReadLe64(boot, field);
      if (cluster > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
        return std::nullopt;
      return MulAdd(static_cast<int64_t>(cluster), cluster_bytes, volume);
    };
    AddBytes(zones_, cluster_at(kNtfsMftCluster), kMftSystemRecords * record_bytes, sector_bytes_);
    AddBytes(zones_, cluster_at(kNtfsMirrorCluster), kMirrorRecords * record_bytes, sector_bytes_);
  }

  void AddFat32(std::span<const uint8_t> boot, int64_t at, bool backup) {
    const FatGeometry fat = ReadFatGeometry(boot);
    if (StatedBytesPerSector(boot) == 0 || fat.RootCluster < kFirstDataCluster)
      return;
    // The backup is six sectors into the volume, counted with the sector size its own boot sector
    // states.
    const int64_t volume = backup ? at - kFat32BackupSector * int64_t{fat.BytesPerSector} : at;
    // Sector of the root cluster within the volume: with root cluster 5 and 8 sectors per cluster
    // it lies 24 sectors past the data start.
    const std::optional<int64_t> sector = MulAdd(int64_t{fat.RootCluster} - kFirstDataCluster,
                                                 fat.SectorsPerCluster, fat.DataStartSector(true));
    if (!sector)
      return;
    AddBytes(zones_, MulAdd(*sector, fat.BytesPerSector, volume), fat.ClusterBytes(),
             sector_bytes_);
  }

  void AddFat16(std::span<const uint8_t> boot, int64_t at) {
    const FatGeometry fat = ReadFatGeometry(boot);
    // FAT12/16 keep the root directory in a fixed region after the tables, so its place follows
    // from the boot sector alone.
    AddBytes(zones_, at + fat.RootDirectoryStartSector() * fat.BytesPerSector,
             fat.RootDirectoryBytes(), sector_bytes_);
  }

  RecordZones& zones_;
  uint32_t sector_bytes_;
};

// The $MFT record's own $DATA runs: every extent of the MFT. The runs count clusters from the
// volume's start; the volume is taken to start at the area's start, and also where this record
// would put it if it is the MFT's first record (a volume that begins inside the area).
void AddMftExtents(std::span<const uint8_t> at_record, int64_t record_sector,
                   const SweepGeometry& geometry, RecordZones& zones) {
  const int64_t record_bytes =
      geometry.NtfsRecordBytes > 0 ? geometry.NtfsRecordBytes : kDefaultRecordBytes;
  // A record cut off by the chunk's end is not read.
  if (static_cast<int64_t>(at_record.size()) < record_bytes)
    return;
  // The fixups are applied to a copy, so the chunk's bytes stay as read.
  std::vector<uint8_t> record(at_record.begin(), at_record.begin() + record_bytes);
  if (!ApplyFixups(record))
    return;
  const std::optional<NtfsAttribute> name = FindAttribute(record, kAttrFileName, 0);
  if (!name || name->NonResident())
    return;
  const std::span<const uint8_t> value = name->ResidentValue();
  // Only a record whose resident $FILE_NAME is exactly the four UTF-16 characters of kMftName goes
  // on.
  if (value.size() < kFileNameChars + 2 * kMftName.size() ||
      ReadLe8(value, kFileNameLength) != kMftName.size())
    return;
  for (size_t i = 0; i < kMftName.size(); ++i) {
    if (ReadLe16(value, kFileNameChars + 2 * i) != kMftName[i])
      return;
  }
  const std::optional<NtfsAttribute> data = FindAttribute(record, kAttrData, 0);
  if (!data || !data->NonResident())
    return;
  const std::vector<DataRun> runs = DecodeRunList(data->RunList(), data->FirstVcn());
  // Run clusters are turned into sectors; 8 sectors per cluster is assumed when the geometry gives
  // none.
  const int64_t per_cluster =
      geometry.NtfsSectorsPerCluster > 0 ? geometry.NtfsSectorsPerCluster : 8;
  std::vector<int64_t> volume_starts{0};
  if (!runs.empty() && runs.front().FirstVcn == 0 && !runs.front().Sparse) {
    // Where the volume would start if this record is record 0: a record at sector 1,000,000 whose
    // first run starts at cluster 100,000, with 8 sectors per cluster, puts it at sector 200,000.
    const std::optional<int64_t> own = MulAdd(-runs.front().Cluster, per_cluster, record_sector);
    // Zero is already in the list; a negative start is dropped.
    if (own && *own > 0)
      volume_starts.push_back(*own);
  }
  // Every non-sparse run is added once for each assumed volume start.
  for (const int64_t volume : volume_starts) {
    for (const DataRun& run : runs) {
      if (run.Sparse)
        continue;
      const std::optional<int64_t> first = MulAdd(run.Cluster, per_cluster, volume);
      const std::optional<int64_t> count = MulAdd(run.Length, per_cluster, 0);
      if (first && count)
        zones.Add(*first, *count);
    }
  }
}

bool ShortNameByte(uint8_t c) {
  if (c >= 0x80)
    return true;  // code-page characters
  if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ')
    return true;
  // The nonzero test matters because strchr finds the string's terminator for 0.
  return std::strchr("!#$%&'()-@^_`{}~", c) != nullptr && c != 0;
}

// A slot that names a subdirectory (live or deleted): directory attribute, a short name made of
// the characters short names allow, size 0, a first cluster inside the volume.
std::optional<uint32_t> SubdirectoryCluster(std::span<const uint8_t> slot,
                                            const SweepGeometry& geometry) {
  const uint8_t attributes = slot[kSlotAttributes];
  // Volume labels, unused bits and long-name slots cannot name a subdirectory.
  if ((attributes & kAttrDirectory) == 0 || (attributes & kAttrVolumeLabel) != 0 ||
      (attributes & kAttrUnused) != 0 || attributes == kAttrLongName)
    return std::nullopt;
  // 0 ends a directory, and '.' begins the dot entries, which NoteChunkRecords handles on its own.
  if (slot[0] == 0 || slot[0] == ' ' || slot[0] == '.' ||
      (slot[0] != kDeletedMark && !ShortNameByte(slot[0])))
    return std::nullopt;
  for (size_t i = 1; i < kSlotAttributes; ++i) {
    if (!ShortNameByte(slot[i]))
      return std::nullopt;
  }
  // Directory slots record size 0.
  if (ReadLe32(slot, kSlotSize) != 0)
    return std::nullopt;
  const uint32_t cluster =
      (uint32_t{ReadLe16(slot, kSlotClusterHigh)} << 16) | ReadLe16(slot, kSlotClusterLow);
  // Clusters 0 and 1 are not data clusters; higher ones must lie below the volume's cluster count.
  if (cluster < kFirstDataCluster || int64_t{cluster} >= geometry.FatClusterCount)
    return std::nullopt;
  return cluster;
}

bool IsDotSlot(std::span<const uint8_t> slot, bool dot_dot) {
  static constexpr char kDot[] = ".          ";
  static constexpr char kDotDot[] = "..         ";
  // The 11-byte name field must be "." or ".." padded with spaces, with the directory attribute
  // set.
  return std::memcmp(slot.data(), dot_dot ? kDotDot : kDot, kSlotAttributes) == 0 &&
         (slot[kSlotAttributes] & kAttrDirectory) != 0;
}

// A FAT directory's cluster, with the geometry of a boot sector that was found.
void AddDirectoryCluster(uint32_t cluster, const SweepGeometry& geometry, int64_t fat_data_start,
                         RecordZones& zones) {
  // Without a found FAT boot sector there is no cluster size or data start to place the cluster
  // by.
  if (!geometry.FatBootFound || geometry.FatSectorsPerCluster == 0 || cluster < kFirstDataCluster)
    return;
  // Example: cluster 10 with 4 sectors per cluster and data start 2000 adds sectors 2032 to 2035.
  const std::optional<int64_t> first =
      MulAdd(int64_t{cluster} - kFirstDataCluster, geometry.FatSectorsPerCluster, fat_data_start);
  if (first)
    zones.Add(*first, geometry.FatSectorsPerCluster);
}

}  // namespace

void RecordZones::Add(int64_t first, int64_t count) {
  // Zones are sectors of the area only; anything before 0 or at or after total_ is cut off.
  if (count <= 0 || first >= total_)
    return;
  int64_t begin = std::max<int64_t>(0, first);
  int64_t end = 0;
  if (__builtin_add_overflow(first, count, &end) || end > total_)
    end = total_;
  if (begin >= end)
    return;
  // The zone before begin is merged when it overlaps or just touches, so adjacent zones become
  // one.
  auto it = zones_.upper_bound(begin);
  if (it != zones_.begin()) {
    auto before = std::prev(it);
    if (before->second >= begin) {
      begin = before->first;
      end = std::max(end, before->second);
      it = zones_.erase(before);
    }
  }
  // Every later zone starting at or before the new end is swallowed into it.
  while (it != zones_.end() && it->first <= end) {
    end = std::max(end, it->second);
    it = zones_.erase(it);
  }
  // Once kMostZones are held, a zone that merged with none is dropped; a merged one always fits,
  // since at least one zone was erased.
  if (zones_.size() < kMostZones)
    zones_.emplace(begin, end);
}

// With the zone [100, 200): from 150 gives 150, from 50 gives 100, and from 200 gives total_ when
// no zone follows.
int64_t RecordZones::NextZoneSector(int64_t from) const {
  auto it = zones_.upper_bound(from);
  if (it != zones_.begin() && std::prev(it)->second > from)
    return from;
  return it != zones_.end() ? it->first : total_;
}

bool RecordZones::Touches(int64_t first, int64_t count) const {
  // With a zone starting at 100, sectors 90 to 99 do not touch it but sectors 90 to 100 do.
  return count > 0 && NextZoneSector(first) - first < count;
}

void AddBootRecordZones(platform::ByteSource& source, int64_t base_offset, int64_t area_bytes,
                        uint32_t sector_bytes, RecordZones& zones) {
  if (sector_bytes == 0 || area_bytes <= 0)
    return;
  // Clamped so the comparisons below stay in signed range.
  const auto device_bytes = static_cast<int64_t>(std::min<uint64_t>(
      source.Size(), static_cast<uint64_t>(std::numeric_limits<int64_t>::max())));
  const int64_t length = std::max<int64_t>(sector_bytes, kProbeBytes);
  BootZones boot_zones(zones, sector_bytes);
  std::vector<uint8_t> sector(static_cast<size_t>(length));
  const auto probe = [&](int64_t at, Probe kind) {
    const int64_t position = base_offset + at;
    // Positions outside the device are skipped rather than read.
    if (position < 0 || position > device_bytes - length)
      return;
    // A short or failed read drops the probe.
    if (source.ReadAt(sector.data(), sector.size(), static_cast<uint64_t>(position)) != length)
      return;
    boot_zones.Add(sector, at, kind);
  };
  // The area's start and 63 sectors after and before it, for volumes placed on track boundaries.
  for (const int64_t shift : {int64_t{0}, kTrackBytes, -kTrackBytes}) {
    probe(shift, Probe::Start);
    // The FAT32 backup's position depends on the sector size its own boot sector states; both
    // sizes a volume is usually made with are tried.
    for (const int64_t bytes : {int64_t{512}, int64_t{4096}})
      probe(shift + kFat32BackupSector * bytes, Probe::FatBackup);
    // The NTFS backup lies in the area's last sector.
    probe(shift + area_bytes - sector_bytes, Probe::NtfsBackup);
  }
}

void NoteChunkBootSectors(std::span<const uint8_t> bytes, int64_t chunk_sector,
                          uint32_t sector_bytes, RecordZones& zones) {
  if (sector_bytes == 0)
    return;
  BootZones boot_zones(zones, sector_bytes);
  // Each sector start is tested, with a full probe length of bytes needed behind it.
  for (size_t offset = 0; offset + std::max<size_t>(sector_bytes, kProbeBytes) <= bytes.size();
       offset += sector_bytes) {
    const std::span<const uint8_t> sector = bytes.subspan(offset, kProbeBytes);
    // Only sectors ending in the boot signature word go on to the full checks.
    if (ReadLe16(sector, kBootSignature) != kBootSignatureWord)
      continue;
    // Taken as a volume's start, at its byte position from the area's start.
    boot_zones.Add(
        sector,
        (chunk_sector + static_cast<int64_t>(offset / sector_bytes)) * int64_t{sector_bytes},
        Probe::Start);
  }
}

int64_t NextVolumeBoundary(int64_t from, int64_t area_first_sector, uint32_t sector_bytes) {
  if (sector_bytes == 0)
    return from;
  // Boundaries are counted on the device, so the area's first sector is added and later taken off
  // again.
  const int64_t on_device = area_first_sector + from;
  const int64_t mebibyte = std::max<int64_t>(1, kMebibyte / sector_bytes);
  // Rounds up to the next mebibyte: 2048 sectors of 512 bytes.
  int64_t next = (on_device + mebibyte - 1) / mebibyte * mebibyte;
  // Cylinder starts, and tracks one past them, are tried only with 512-byte sectors. Example: at
  // device sector 16000 the mebibyte gives 16384 but the cylinder gives 16065, which is returned
  // less the area's first sector.
  if (sector_bytes == 512) {
    const int64_t cylinder = on_device / kCylinderSectors * kCylinderSectors;
    for (const int64_t candidate : {cylinder, cylinder + kTrackSectors, cylinder + kCylinderSectors,
                                    cylinder + kCylinderSectors + kTrackSectors}) {
      if (candidate >= on_device)
        next = std::min(next, candidate);
    }
  }
  return next - area_first_sector;
}

bool NoteChunkRecords(std::span<const uint8_t> bytes, int64_t chunk_sector,
                      const SweepGeometry& geometry, int64_t fat_data_start, bool ntfs, bool fat,
                      RecordZones& zones) {
  const uint32_t sector_bytes = geometry.SectorBytes > 0 ? geometry.SectorBytes : 512;
  bool records = false;
  if (ntfs) {
    // FILE records are looked for at every kFixupStride bytes of the chunk.
    for (size_t offset = 0; offset + kFixupStride <= bytes.size(); offset += kFixupStride) {
      const std::span<const uint8_t> at = bytes.subspan(offset);
      if (!HasFileSignature(at))
        continue;
      records = true;
      // Only record 0 can be the MFT's own; records of NTFS 3.0 do not keep their number.
      if (ReadLe16(at, kMftUpdateSequenceOffset) == kRecordUsaOffset31 &&
          ReadLe32(at, kRecordNumber) != 0)
        continue;
      // The record's sector number inside the area, which AddMftExtents uses to place a volume
      // that begins there.
      AddMftExtents(at, chunk_sector + static_cast<int64_t>(offset / sector_bytes), geometry,
                    zones);
    }
  }
  if (fat) {
    for (size_t offset = 0; offset + kSlotBytes <= bytes.size(); offset += kSlotBytes) {
      const std::span<const uint8_t> slot = bytes.subspan(offset, kSlotBytes);
      // A directory's first cluster begins with "." and "..", starting on a sector boundary.
      if (offset % sector_bytes == 0 && offset + 2 * kSlotBytes <= bytes.size() &&
          IsDotSlot(slot, false) &&
          IsDotSlot(bytes.subspan(offset + kSlotBytes, kSlotBytes), true)) {
        records = true;
        // The ".." slot holds the parent directory's first cluster; 0 (the root) is rejected by
        // AddDirectoryCluster.
        const std::span<const uint8_t> parent = bytes.subspan(offset + kSlotBytes, kSlotBytes);
        AddDirectoryCluster((uint32_t{ReadLe16(parent, kSlotClusterHigh)} << 16) |
                                ReadLe16(parent, kSlotClusterLow),
                            geometry, fat_data_start, zones);
        // Skips the ".." slot, since it also carries the directory attribute.
        offset += kSlotBytes;
        continue;
      }
      // Any other slot naming a subdirectory adds that subdirectory's first cluster.
      if (const std::optional<uint32_t> cluster = SubdirectoryCluster(slot, geometry)) {
        records = true;
        AddDirectoryCluster(*cluster, geometry, fat_data_start, zones);
      }
    }
  }
  return records;
}

void OpenFatDirectories::Note(std::span<const uint8_t> bytes, int64_t chunk_sector,
                              const SweepGeometry& geometry, int64_t fat_data_start) {
  if (!geometry.FatBootFound || geometry.FatSectorsPerCluster == 0 || geometry.SectorBytes == 0)
    return;
  const int64_t sector_bytes = geometry.SectorBytes;
  const int64_t cluster_sectors = geometry.FatSectorsPerCluster;
  const auto cluster_bytes = static_cast<size_t>(cluster_sectors * sector_bytes);
  const FatSlotLimits limits{.ClusterCount = geometry.FatClusterCount,
                             .ClusterBytes = static_cast<int64_t>(cluster_bytes)};
  const int64_t chunk_sectors = static_cast<int64_t>(bytes.size()) / sector_bytes;
  // The first cluster start at or after the chunk's first sector.
  int64_t into = (fat_data_start - chunk_sector) % cluster_sectors;
  if (into < 0)
    into += cluster_sectors;
  // Only clusters lying whole inside the chunk are looked at.
  for (int64_t sector = into; sector + cluster_sectors <= chunk_sectors;
       sector += cluster_sectors) {
    const auto offset = static_cast<size_t>(sector * sector_bytes);
    const std::span<const uint8_t> cluster = bytes.subspan(offset, cluster_bytes);
    const bool starts_directory = IsDotSlot(cluster.first(kSlotBytes), false) &&
                                  IsDotSlot(cluster.subspan(kSlotBytes, kSlotBytes), true);
    if (!starts_directory) {
      // A cluster without the dot entries counts only if its first slot passes both checks; it is
      // taken as the continuation of a directory counted open.
      if (cluster[0] == 0 || !MayBeDirectorySlot(cluster.first(kSlotBytes)) ||
          CheckFatEntry(cluster, 0, limits).Result == kFatSlotNone)
        continue;
      --open_;  // the next cluster of a directory met before or later
    }
    // A used last slot means the directory may go on in another cluster.
    if (cluster[cluster_bytes - kSlotBytes] != 0)
      ++open_;
  }
}

}  // namespace kestory

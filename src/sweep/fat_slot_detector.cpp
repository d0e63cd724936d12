#include "sweep/fat_slot_detector.h"

#include <algorithm>
#include <string_view>

#include "app/settings.h"
#include "catalogue/catalogue.h"
#include "catalogue/scan_session.h"
#include "disk/drive_info.h"
#include "fat/fat_dates.h"
#include "fat/fat_directory.h"
#include "platform/little_endian.h"
#include "sweep/current_file_system.h"
#include "sweep/fat_slot_check.h"
#include "sweep/sweep_context.h"
#include "sweep/swept_fat_table.h"

namespace kestory {

namespace {

constexpr size_t kSlotBytes = 32;
constexpr uint32_t kFirstDataCluster = 2;
constexpr std::string_view kDotName = ".          ";
constexpr std::string_view kDotDotName = "..         ";

// A directory slot (attribute with 0x10, not a label) with the given 11-byte name.
bool IsDirectorySlot(std::span<const uint8_t> slot, std::string_view name) {
  const uint8_t attributes = slot[kEntryAttributes];
  return (attributes & kAttrDirectory) != 0 && (attributes & kAttrVolumeLabel) == 0 &&
         std::equal(name.begin(), name.end(), slot.begin());
}

// A directory's first cluster starts with its "." slot, naming the directory's own cluster, and
// the ".." slot: where the sweep meets that pair (at a sector's start, as clusters begin), the
// place and the cluster are kept for working out the data area's layout.
void NoteDirectoryStart(std::span<const uint8_t> bytes, size_t offset, int64_t sector,
                        SweepContext& context) {
  if (context.DirectorySightings.size() >= kMaxDirectorySightings ||
      bytes.size() - offset < 2 * kSlotBytes) {
    return;
  }
  const std::span<const uint8_t> dot = bytes.subspan(offset, kSlotBytes);
  if (!IsDirectorySlot(dot, kDotName) ||
      !IsDirectorySlot(bytes.subspan(offset + kSlotBytes, kSlotBytes), kDotDotName)) {
    return;
  }
  const uint32_t cluster = (uint32_t{platform::ReadLe16(dot, kEntryClusterHigh)} << 16) |
                           platform::ReadLe16(dot, kEntryClusterLow);
  if (cluster >= kFirstDataCluster)
    context.DirectorySightings.push_back({sector, cluster});
}

void RecordEntry(std::span<const uint8_t> slot, const std::string& name, bool existing,
                 SweepContext& context) {
  DriveInfo& drive = *context.Drive;
  const uint32_t cluster = (uint32_t{platform::ReadLe16(slot, kEntryClusterHigh)} << 16) |
                           platform::ReadLe16(slot, kEntryClusterLow);
  const uint32_t size = platform::ReadLe32(slot, kEntrySize);
  FileInfo& entry = Catalogue.Prepare();
  entry.RecordNo = context.NextFatStamp--;
  entry.DriveIndex = static_cast<int8_t>(context.DriveIndex);
  entry.DriveLetter = drive.Letter;
  entry.Kind = SweptFatEntry;
  entry.DataStart = cluster;
  entry.Name = PoolName(name);
  entry.ParentId = 0;
  entry.Status = existing ? kStatusExcellent
                 : drive.Sweep.FatBootFound
                     ? static_cast<int8_t>(SweepFatStatus(cluster, true, size))
                     : kStatusUnknown;
  entry.Size = size;
  entry.Modified = FatDateTime(platform::ReadLe16(slot, kEntryModifiedDate),
                               platform::ReadLe16(slot, kEntryModifiedTime));
  entry.Created = FatDateTime(platform::ReadLe16(slot, kEntryCreatedDate),
                              platform::ReadLe16(slot, kEntryCreatedTime));
  entry.MetaCluster = 0;
  entry.MetaOffset = 0;
  entry.Checked = 0;
  entry.Encrypted = false;
  entry.Exists = existing;
  entry.SweepSector = -1;
  Catalogue.Commit();
}

// A short or long-named entry whose slot (at device byte `position`) passed the slot test:
// catalogued when its name, size, creation date and first cluster pass and no entry claimed that
// cluster yet. An entry not marked deleted is an existing file only in a directory the file system
// now on the area owns; elsewhere it was left by an earlier volume and is lost.
void ConsiderEntry(std::span<const uint8_t> slot, const std::string& name, int64_t position,
                   SweepContext& context) {
  SweepGeometry& geometry = context.Drive->Sweep;
  if (!IsPlausibleFileName(name))
    return;
  if (platform::ReadLe32(slot, kEntrySize) == 0 && !Settings.zf)
    return;
  const DateTime created = FatDateTime(platform::ReadLe16(slot, kEntryCreatedDate),
                                       platform::ReadLe16(slot, kEntryCreatedTime));
  if (!(created > context.DateFloor && created < context.Now))
    return;
  const uint32_t cluster = (uint32_t{platform::ReadLe16(slot, kEntryClusterHigh)} << 16) |
                           platform::ReadLe16(slot, kEntryClusterLow);
  if (cluster < kFirstDataCluster || int64_t{cluster} >= geometry.FatClusterCount)
    return;
  std::vector<bool>& claims = geometry.ClusterClaims;
  if (cluster >= claims.size())
    claims.resize(size_t{cluster} + 1);
  if (claims[cluster])
    return;
  claims[cluster] = true;
  const bool existing =
      slot[0] != kDeletedEntryMark &&
      CurrentFileSystemOf(context).OwnsFatSlot(
          position, {geometry.SectorBytes, geometry.FatSectorsPerCluster, geometry.FatDataStart});
  if (existing && !Settings.dtex)
    return;
  RecordEntry(slot, name, existing, context);
}

// The device byte position of the chunk's byte at offset.
int64_t SlotPosition(size_t offset, const SweepContext& context) {
  const DriveInfo& drive = *context.Drive;
  return drive.StartOffset + context.ChunkSector * drive.Sweep.SectorBytes +
         static_cast<int64_t>(offset);
}

}  // namespace

void DetectFatEntries(std::span<const uint8_t> bytes, SweepContext& context) {
  if (context.Mode == kSweepNtfs || context.Drive == nullptr)
    return;
  SweepGeometry& geometry = context.Drive->Sweep;
  const FatSlotLimits limits{geometry.FatClusterCount, context.DateFloor, context.Now};
  const uint32_t sector_bytes = geometry.SectorBytes > 0 ? geometry.SectorBytes : 512;
  size_t offset = 0;
  while (offset <= bytes.size() && bytes.size() - offset >= kSlotBytes) {
    if (offset % sector_bytes == 0) {
      NoteDirectoryStart(bytes, offset,
                         context.ChunkSector + static_cast<int64_t>(offset / sector_bytes),
                         context);
    }
    if (!MayBeDirectorySlot(bytes.subspan(offset, kSlotBytes))) {
      offset += kSlotBytes;
      continue;
    }
    const FatSlotMatch match = CheckFatEntry(bytes, offset, limits);
    if (match.Result == kFatSlotVolumeLabel) {
      // A label sits in the root directory, which lies at or after the data area's start.
      const int64_t sector = context.ChunkSector + static_cast<int64_t>(offset / sector_bytes);
      if (!geometry.FatBootFound && sector < geometry.FatDataStart)
        geometry.FatDataStart = sector;
    } else if (match.Result == kFatSlotShortEntry) {
      const std::span<const uint8_t> slot = bytes.subspan(offset, kSlotBytes);
      ConsiderEntry(slot, SweptShortName(slot), SlotPosition(offset, context), context);
    } else if (match.Result == kFatSlotLongEntry) {
      ConsiderEntry(bytes.subspan(match.ShortOffset, kSlotBytes), match.LongName,
                    SlotPosition(match.ShortOffset, context), context);
      // The short slot is looked at again on its own (its cluster is claimed by now).
      offset = match.ShortOffset;
      continue;
    }
    offset += kSlotBytes;
  }
}

}  // namespace kestory

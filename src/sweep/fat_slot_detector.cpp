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

uint32_t SlotCluster(std::span<const uint8_t> slot) {
  return (uint32_t{platform::ReadLe16(slot, kEntryClusterHigh)} << 16) |
         platform::ReadLe16(slot, kEntryClusterLow);
}

void NoteDirectorySlot(int64_t sector, SweepContext& context) {
  std::vector<int64_t>& sectors = context.DirectorySlotSectors;
  if (sectors.empty() || sectors.back() != sector)
    sectors.push_back(sector);
}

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
  const std::span<const uint8_t> dot_dot = bytes.subspan(offset + kSlotBytes, kSlotBytes);
  const uint32_t cluster = SlotCluster(dot);
  if (cluster >= kFirstDataCluster) {
    context.DirectorySightings.push_back({sector, cluster, SlotCluster(dot_dot)});
    NoteDirectorySlot(sector, context);
  }
}

void NoteFolderSlot(std::span<const uint8_t> slot, std::string name, int64_t sector,
                    SweepContext& context) {
  NoteDirectorySlot(sector, context);
  std::vector<SweptFolderSlot>& slots = context.FolderSlots;
  const uint32_t cluster = SlotCluster(slot);
  // A long-named folder's short slot is met again on its own: the long name is kept.
  if (!slots.empty() && slots.back().Sector == sector && slots.back().Cluster == cluster)
    return;
  if (slots.size() < kMaxFolderSlots && IsPlausibleFileName(name))
    slots.push_back({sector, cluster, std::move(name)});
}

// Fills a swept entry from its slot (all but RecordNo and the drive fields). An existing entry is
// a live file of the file system now on the area.
void FillEntry(FileInfo& entry, std::span<const uint8_t> slot, const std::string& name,
               int64_t sector, bool existing, const DriveInfo& drive) {
  const uint32_t cluster = (uint32_t{platform::ReadLe16(slot, kEntryClusterHigh)} << 16) |
                           platform::ReadLe16(slot, kEntryClusterLow);
  const uint32_t size = platform::ReadLe32(slot, kEntrySize);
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
  // Where the slot lay: the folder rebuild after the sweep places the entry by it.
  entry.SweepSector = sector;
}

void RecordEntry(std::span<const uint8_t> slot, const std::string& name, int64_t sector,
                 bool existing, SweepContext& context) {
  DriveInfo& drive = *context.Drive;
  const int32_t position = CatalogueCount;
  FileInfo& entry = Catalogue.Prepare();
  entry.RecordNo = context.NextFatStamp--;
  entry.DriveIndex = static_cast<int8_t>(context.DriveIndex);
  entry.DriveLetter = drive.Letter;
  FillEntry(entry, slot, name, sector, existing, drive);
  Catalogue.Commit();
  context.SweptFatClaims[static_cast<uint32_t>(entry.DataStart)] = position;
}

// Two slots that name the same first cluster: the data there is the last written file's, so the
// entry of the slot with the later write time takes the place of the other (a tie of structure
// broken by dates). The tree walk's entries and equal times stay.
void BreakClaimTie(std::span<const uint8_t> slot, const std::string& name, int64_t sector,
                   uint32_t cluster, bool existing, SweepContext& context) {
  const auto claimed = context.SweptFatClaims.find(cluster);
  if (claimed == context.SweptFatClaims.end() || claimed->second >= CatalogueCount)
    return;
  FileInfo& entry = Catalogue[claimed->second];
  const DateTime modified = FatDateTime(platform::ReadLe16(slot, kEntryModifiedDate),
                                        platform::ReadLe16(slot, kEntryModifiedTime));
  if (entry.Kind != SweptFatEntry || !(modified > entry.Modified))
    return;
  FillEntry(entry, slot, name, sector, existing, *context.Drive);
}

// A short or long-named entry whose slot (in sector, at device byte position) passed the slot
// test: catalogued when its name, size and first cluster pass and no entry claimed that cluster
// yet. An entry not marked deleted is an existing file only in a directory the file system now on
// the area owns; elsewhere it was left by an earlier volume and is lost.
void ConsiderEntry(std::span<const uint8_t> slot, const std::string& name, int64_t sector,
                   int64_t position, SweepContext& context) {
  SweepGeometry& geometry = context.Drive->Sweep;
  NoteDirectorySlot(sector, context);
  if (!IsPlausibleFileName(name))
    return;
  if (platform::ReadLe32(slot, kEntrySize) == 0 && !Settings.zf)
    return;
  const uint32_t cluster = (uint32_t{platform::ReadLe16(slot, kEntryClusterHigh)} << 16) |
                           platform::ReadLe16(slot, kEntryClusterLow);
  if (cluster < kFirstDataCluster || int64_t{cluster} >= geometry.FatClusterCount)
    return;
  const bool existing =
      slot[0] != kDeletedEntryMark &&
      CurrentFileSystemOf(context).OwnsFatSlot(
          position, {geometry.SectorBytes, geometry.FatSectorsPerCluster, geometry.FatDataStart});
  // A live file claims its cluster even when it is not listed.
  const bool listed = !existing || Settings.dtex;
  std::vector<bool>& claims = geometry.ClusterClaims;
  if (cluster >= claims.size())
    claims.resize(size_t{cluster} + 1);
  if (claims[cluster]) {
    if (listed)
      BreakClaimTie(slot, name, sector, cluster, existing, context);
    return;
  }
  claims[cluster] = true;
  if (listed)
    RecordEntry(slot, name, sector, existing, context);
}

}  // namespace

void DetectFatEntries(std::span<const uint8_t> bytes, SweepContext& context) {
  if (context.Mode == kSweepNtfs || context.Drive == nullptr)
    return;
  SweepGeometry& geometry = context.Drive->Sweep;
  FatSlotLimits limits{geometry.FatClusterCount, context.DateFloor, context.Now};
  // The cluster size is the boot sector's; without one the size of a file tells nothing yet.
  if (geometry.FatBootFound)
    limits.ClusterBytes = int64_t{geometry.FatSectorsPerCluster} * geometry.SectorBytes;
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
    const auto sector_of = [&](size_t at) {
      return context.ChunkSector + static_cast<int64_t>(at / sector_bytes);
    };
    // The device byte position of the chunk's byte at `at`.
    const auto position_of = [&](size_t at) {
      return context.Drive->StartOffset + context.ChunkSector * geometry.SectorBytes +
             static_cast<int64_t>(at);
    };
    if (match.Result == kFatSlotVolumeLabel) {
      // A label sits in the root directory, which lies at or after the data area's start.
      const int64_t sector = sector_of(offset);
      if (!geometry.FatBootFound && sector < geometry.FatDataStart)
        geometry.FatDataStart = sector;
    } else if (match.Result == kFatSlotShortEntry) {
      const std::span<const uint8_t> slot = bytes.subspan(offset, kSlotBytes);
      ConsiderEntry(slot, SweptShortName(slot), sector_of(offset), position_of(offset), context);
    } else if (match.Result == kFatSlotFolder) {
      const std::span<const uint8_t> slot = bytes.subspan(offset, kSlotBytes);
      NoteFolderSlot(slot, SweptShortName(slot), sector_of(offset), context);
    } else if (match.Result == kFatSlotLongEntry || match.Result == kFatSlotLongFolder) {
      const std::span<const uint8_t> slot = bytes.subspan(match.ShortOffset, kSlotBytes);
      if (match.Result == kFatSlotLongEntry)
        ConsiderEntry(slot, match.LongName, sector_of(match.ShortOffset),
                      position_of(match.ShortOffset), context);
      else
        NoteFolderSlot(slot, match.LongName, sector_of(match.ShortOffset), context);
      // The short slot is looked at again on its own (its cluster is claimed by now).
      offset = match.ShortOffset;
      continue;
    }
    offset += kSlotBytes;
  }
}

}  // namespace kestory

/*
 * Reads the file system that an area holds now, through a caller-supplied reader, and answers
 * whether a found MFT record or FAT directory slot belongs to it. For NTFS, Read keeps the $MFT's
 * data runs, including those in extension records, and its initialized size; OwnsMftRecord uses
 * them to map a record number back to a device position. For FAT, Read keeps the layout and, on
 * FAT12/16, the whole primary table. FatEntry reads FAT32 entries through a one-window cache that
 * it refreshes, which is why OwnsFatSlot is not const. CurrentFileSystemOf builds the object once
 * per sweep context and keeps it there.
 */
#include "sweep/current_file_system.h"

#include <algorithm>
#include <array>
#include <utility>

#include "disk/boot_sector.h"
#include "disk/drive_info.h"
#include "fat/fat_boot_sector.h"
#include "fat/fat_table.h"
#include "ntfs/attribute_list.h"
#include "ntfs/mft_record.h"
#include "ntfs/ntfs_attribute.h"
#include "ntfs/ntfs_boot_sector.h"
#include "platform/little_endian.h"
#include "sweep/sweep_context.h"
#include "sweep/sweep_device.h"
#include "sweep/swept_ntfs_device.h"
#include "sweep/swept_ntfs_record.h"

namespace kestory {
namespace {

// Runs kept of the $MFT's $DATA: a damaged or hostile run list cannot fill memory.
constexpr size_t kMostMftRuns = 65'536;
// Extension records of the $MFT read for its $DATA.
constexpr int32_t kMostMftExtensions = 64;
// FAT32 table entries are read through windows of this many bytes (entries never straddle them).
constexpr int64_t kFat32TableWindow = 4096;
// The top four bits of a FAT32 entry are reserved, so they are masked off before the entry is
// compared.
constexpr uint32_t kFat32EntryMask = 0x0FFFFFFF;
// Bad-cluster marks: a cluster so marked holds no directory.
constexpr uint32_t kFat12Bad = 0xFF7;
constexpr uint32_t kFat16Bad = 0xFFF7;
constexpr uint32_t kFat32Bad = 0x0FFFFFF7;

// The buffer's size sets how many bytes are wanted; a negative position, a short read or -1 fails.
bool ReadExactly(const CurrentFsReader& reader, std::vector<uint8_t>& bytes, int64_t position) {
  return position >= 0 &&
         reader(bytes.data(), bytes.size(), position) == static_cast<int64_t>(bytes.size());
}

// The cap also counts runs already held, so the runs from extension records share the same limit
// as record 0's runs.
void AppendRuns(const NtfsAttribute& data, std::vector<DataRun>& runs) {
  RunListReader reader(data.RunList(), data.FirstVcn());
  DataRun run;
  while (runs.size() < kMostMftRuns && reader.Next(run))
    runs.push_back(run);
}

// The cluster that holds a VCN through the runs; -1 when no run maps it or it is sparse.
int64_t ClusterOfVcn(const std::vector<DataRun>& runs, int64_t vcn) {
  // Example: for a run with FirstVcn 0, Length 16 and Cluster 100, VCN 5 maps to cluster 105.
  for (const DataRun& run : runs) {
    if (vcn >= run.FirstVcn && vcn - run.FirstVcn < run.Length)
      return run.Sparse ? -1 : run.Cluster + (vcn - run.FirstVcn);
  }
  return -1;
}

}  // namespace

// Each failure returns before ntfs_ or fat_width_ is set, so the object then owns nothing; the
// reader and the area start are kept either way.
CurrentFileSystem CurrentFileSystem::Read(int64_t area_start, CurrentFsReader reader) {
  CurrentFileSystem current;
  current.reader_ = std::move(reader);
  current.area_start_ = area_start;
  std::vector<uint8_t> boot(kBootSectorBytes);
  if (!current.reader_ || !ReadExactly(current.reader_, boot, area_start))
    return current;

  if (NtfsBootSectorValid(boot)) {
    const NtfsGeometry geometry = ReadNtfsGeometry(boot);
    const int64_t cluster_bytes = geometry.ClusterBytes();
    if (!UsableNtfsSectorSize(geometry.BytesPerSector) || cluster_bytes <= 0)
      return current;
    const int64_t record_bytes = MftRecordBytes(geometry.ClustersPerMftRecord, cluster_bytes);
    if (record_bytes <= 0 || geometry.MftCluster <= 0 ||
        geometry.MftCluster > (geometry.TotalSectors / geometry.SectorsPerCluster))
      return current;
    // The $MFT's own record, record 0, lies at the cluster the boot sector names.
    std::vector<uint8_t> record(static_cast<size_t>(record_bytes));
    // Example: an area start of 1,048,576, MftCluster 786,432 and 4096-byte clusters put record 0
    // at byte 3,222,274,048.
    const int64_t mft_position = area_start + geometry.MftCluster * cluster_bytes;
    if (!ReadExactly(current.reader_, record, mft_position) || !HasFileSignature(record) ||
        !ApplyFixups(record))
      return current;
    const std::optional<NtfsAttribute> data = FirstSweptAttribute(record, kAttrData, true);
    // Record 0's $DATA must be non-resident and start at VCN 0, because it maps the $MFT's
    // beginning; later pieces come only from extension records.
    if (!data || !data->NonResident() || data->FirstVcn() != 0)
      return current;
    current.cluster_bytes_ = cluster_bytes;
    current.record_bytes_ = record_bytes;
    // Records past the smaller of the two sizes are never owned.
    current.mft_bytes_ = std::min(data->DataSize(), data->InitializedSize());
    AppendRuns(*data, current.mft_runs_);

    // A fragmented $MFT keeps the rest of its runs in extension records named by its attribute
    // list; they lie in the part of the $MFT mapped so far.
    const std::optional<NtfsAttribute> list =
        FirstSweptAttribute(record, kAttrAttributeList, false);
    if (list && !list->NonResident()) {
      int32_t read = 0;
      std::vector<uint8_t> extension(static_cast<size_t>(record_bytes));
      // Only unnamed $DATA entries in records other than 0 are read. Because of short-circuit
      // evaluation, ++read counts only such entries, and entries past the 64th are skipped rather
      // than ending the loop.
      for (const AttributeListEntry& entry : AttributeListEntries(list->ResidentValue())) {
        if (entry.Type != kAttrData || entry.NameLength != 0 || entry.RecordNumber <= 0 ||
            ++read > kMostMftExtensions)
          continue;
        // Example: record 30 with 1024-byte records and 4096-byte clusters gives offset 30,720,
        // which is VCN 7, 2048 bytes into that cluster. An extension record outside the runs
        // mapped so far is skipped.
        const int64_t offset = int64_t{entry.RecordNumber} * record_bytes;
        const int64_t cluster = ClusterOfVcn(current.mft_runs_, offset / cluster_bytes);
        // The base reference must name record 0; otherwise the record is not an extension of the
        // $MFT.
        if (cluster < 0 ||
            !ReadExactly(current.reader_, extension,
                         area_start + cluster * cluster_bytes + offset % cluster_bytes) ||
            !HasFileSignature(extension) || !ApplyFixups(extension) ||
            SplitFileReference(platform::ReadLe64(extension, kMftBaseReference)).Record != 0)
          continue;
        const std::optional<NtfsAttribute> more = FirstSweptAttribute(extension, kAttrData, true);
        // Only pieces after VCN 0 are appended, in the order the attribute list names them.
        if (more && more->NonResident() && more->FirstVcn() > 0)
          AppendRuns(*more, current.mft_runs_);
      }
    }
    current.ntfs_ = true;
    return current;
  }

  if (!VerifyFatBootSector(boot))
    return current;
  const FatGeometry geometry = ReadFatGeometry(boot);
  // FAT32 is assumed when the boot sector gives no 16-bit table size and no fixed root entries.
  const bool fat32 = geometry.SectorsPerTable16 == 0 && geometry.RootEntries == 0;
  // The larger of the 16-bit and 32-bit sector counts is taken, so whichever one the volume filled
  // in is used.
  const int64_t total = std::max<int64_t>(platform::ReadLe16(boot, kBootTotalSectors16),
                                          platform::ReadLe32(boot, kBootTotalSectors32));
  const int64_t data_start = geometry.DataStartSector(fat32);
  if (geometry.TableCount == 0 || geometry.SectorsPerTable == 0 || total <= data_start)
    return current;
  // Example: 2,000,000 total sectors, a data start at 32,768 and 8 sectors per cluster give
  // 245,904 clusters.
  current.fat_clusters_ = (total - data_start) / geometry.SectorsPerCluster;
  current.fat_width_ = fat32 ? 32 : FatWidthFor(kFsFat, current.fat_clusters_);
  current.fat_layout_ = {geometry.BytesPerSector, geometry.SectorsPerCluster, data_start};
  current.fat_table_sector_ = geometry.TableStartSector(0);
  if (!fat32) {
    current.fat_root_sector_ = geometry.RootDirectoryStartSector();
    // The fixed root directory fills the sectors between its start and the data start.
    current.fat_root_sectors_ = data_start - current.fat_root_sector_;
    // The whole table of a FAT12/16 volume is small: read at once, as 12-bit entries straddle
    // sectors.
    current.cached_bytes_.resize(static_cast<size_t>(geometry.TableBytes()));
    // When the table cannot be read, the cache is emptied, FatEntry then returns 0 for every
    // cluster, and no data cluster is owned.
    if (ReadExactly(current.reader_, current.cached_bytes_,
                    area_start + current.fat_table_sector_ * geometry.BytesPerSector))
      current.cached_sector_ = current.fat_table_sector_;
    else
      current.cached_bytes_.clear();
  }
  return current;
}

bool CurrentFileSystem::OwnsMftRecord(int64_t record_no, int64_t position) const {
  // The first test also keeps the multiplication below in range. Example: with a 1,048,576-byte
  // $MFT and 1024-byte records, record 1024 passes this test but fails the next one, because the
  // record would end past mft_bytes_.
  if (!ntfs_ || record_no < 0 || record_no > mft_bytes_ / record_bytes_)
    return false;
  const int64_t offset = record_no * record_bytes_;
  if (offset + record_bytes_ > mft_bytes_)
    return false;
  const int64_t cluster = ClusterOfVcn(mft_runs_, offset / cluster_bytes_);
  // The record is owned only when the $MFT maps it to exactly the byte where it was found.
  return cluster >= 0 &&
         area_start_ + cluster * cluster_bytes_ + offset % cluster_bytes_ == position;
}

uint32_t CurrentFileSystem::FatEntry(int64_t cluster) {
  if (fat_width_ != 32) {
    // FAT12 entries take one and a half bytes. Example: cluster 5 reads the pair at byte 7, and,
    // being odd, takes its high 12 bits; an even cluster takes the low 12.
    const auto at = static_cast<size_t>(fat_width_ == 12 ? cluster * 3 / 2 : cluster * 2);
    // This also returns 0 when the table was never read or is too short for the pair.
    if (cached_bytes_.size() < 2 || at > cached_bytes_.size() - 2)
      return 0;
    const uint32_t pair = platform::ReadLe16(cached_bytes_, at);
    if (fat_width_ == 16)
      return pair;
    return (cluster % 2 == 0) ? (pair & 0xFFF) : (pair >> 4);
  }
  const int64_t table = area_start_ + fat_table_sector_ * fat_layout_.SectorBytes;
  const int64_t offset = cluster * 4;
  // Example: cluster 5000 is table offset 20,000, which is window 4, 3616 bytes in.
  const int64_t window = offset / kFat32TableWindow;
  // On FAT32, cached_sector_ holds a window index and starts at -1; a failed read resets it to -1,
  // so the next call tries the read again.
  if (cached_sector_ != window) {
    cached_bytes_.assign(static_cast<size_t>(kFat32TableWindow), 0);
    if (!ReadExactly(reader_, cached_bytes_, table + window * kFat32TableWindow)) {
      cached_sector_ = -1;
      return 0;
    }
    cached_sector_ = window;
  }
  return platform::ReadLe32(cached_bytes_, static_cast<size_t>(offset % kFat32TableWindow)) &
         kFat32EntryMask;
}

bool CurrentFileSystem::OwnsFatSlot(int64_t position, const FatSlotLayout& judged) {
  // A slot judged with any other geometry belongs to an earlier volume, not to the current one.
  if (fat_width_ == 0 || judged.SectorBytes != fat_layout_.SectorBytes ||
      judged.SectorsPerCluster != fat_layout_.SectorsPerCluster ||
      judged.DataStartSector != fat_layout_.DataStartSector || position < area_start_)
    return false;
  const int64_t sector = (position - area_start_) / fat_layout_.SectorBytes;
  // The fixed root directory is owned whatever the table says.
  if (fat_root_sectors_ > 0 && sector >= fat_root_sector_ &&
      sector < fat_root_sector_ + fat_root_sectors_)
    return true;
  if (sector < fat_layout_.DataStartSector)
    return false;
  // Example: device sector 40,000 with a data start at 32,768 and 8 sectors per cluster is cluster
  // 904 + 2 = 906.
  const int64_t cluster =
      (sector - fat_layout_.DataStartSector) / fat_layout_.SectorsPerCluster + kFatFirstDataCluster;
  if (cluster >= fat_clusters_ + kFatFirstDataCluster)
    return false;
  const uint32_t value = FatEntry(cluster);
  const uint32_t bad = fat_width_ == 12 ? kFat12Bad : fat_width_ == 16 ? kFat16Bad : kFat32Bad;
  // A free entry, a bad-cluster mark or an unreadable entry (read as 0) means not owned; any link
  // or end mark counts as in use.
  return value != 0 && value != bad;
}

// The object is built once. Without a drive, it is an empty object that owns nothing, and later
// calls return that same object.
CurrentFileSystem& CurrentFileSystemOf(SweepContext& context) {
  if (!context.Current) {
    if (context.Drive == nullptr) {
      context.Current = std::make_shared<CurrentFileSystem>();
      return *context.Current;
    }
    const int64_t start = context.Drive->StartOffset;
    // The sweep's device when it is open, else the swept NTFS device (which may be a memory
    // image); both are only read.
    context.Current = std::make_shared<CurrentFileSystem>(
        CurrentFileSystem::Read(start, [](void* buffer, size_t count, int64_t position) {
          // Which device to read is decided at each read, not when the object is built.
          return SweepDeviceIsOpen() ? ReadDeviceRange(buffer, count, position)
                                     : ReadSweptNtfsBytes(buffer, count, position);
        }));
  }
  return *context.Current;
}

}  // namespace kestory

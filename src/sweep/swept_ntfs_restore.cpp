#include "sweep/swept_ntfs_restore.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "catalogue/scan_session.h"
#include "disk/drive_info.h"
#include "disk/drives.h"
#include "ntfs/data_extents.h"
#include "ntfs/mft_record.h"
#include "ntfs/ntfs_attribute.h"
#include "ntfs/ntfs_extent_writer.h"
#include "ntfs/ntfs_restore.h"
#include "platform/little_endian.h"
#include "restore/data_routines.h"
#include "restore/restore_writer.h"
#include "sweep/swept_ntfs_cluster_size.h"
#include "sweep/swept_ntfs_device.h"
#include "sweep/swept_ntfs_record.h"
#include "sweep/swept_ntfs_volumes.h"

namespace kestory {
namespace {

// Clusters of the swept volume at a base offset, of the size worked out for one file. The cluster
// count is the file's own view of the volume (its sectors over that size); the drive's geometry
// is left as it is for the next file.
class SweptClusters : public NtfsClusterSource {
 public:
  SweptClusters(int64_t base_offset, int64_t cluster_bytes, int64_t cluster_count)
      : base_offset_(base_offset), cluster_bytes_(cluster_bytes), cluster_count_(cluster_count) {}
  int64_t ClusterBytes() const override { return cluster_bytes_; }
  int64_t ClusterCount() const override { return cluster_count_; }
  bool ReadClusters(int64_t cluster, int64_t count, std::span<uint8_t> destination) override {
    const int64_t bytes = count * cluster_bytes_;
    if (bytes < 0 || static_cast<uint64_t>(bytes) > destination.size())
      return false;
    return ReadSweptNtfsBytes(destination.data(), static_cast<size_t>(bytes),
                              base_offset_ + cluster * cluster_bytes_) == bytes;
  }

 private:
  int64_t base_offset_;
  int64_t cluster_bytes_;
  int64_t cluster_count_;
};

// Writes the extents with the cluster size guessed for the file; clusters_hint is the file's
// clusters over all its extents, 0 to take them from the extents themselves.
RestoreResult RestoreSweptExtent(const DataExtents& data, int64_t clusters_hint,
                                 const FileInfo& entry, const DriveInfo& drive,
                                 const SweptDataPlace& place, RestoreStream& output) {
  const SweepGeometry& geometry = drive.Sweep;
  const NtfsAttribute& first = data.Extents.front();
  int64_t cluster_bytes = std::max<int64_t>(geometry.SectorBytes, 1);
  int64_t cluster_count = 0;
  if (first.NonResident()) {
    int64_t clusters = clusters_hint;
    if (clusters == 0 && first.LastVcn() >= first.FirstVcn() &&
        first.LastVcn() < std::numeric_limits<int64_t>::max())
      clusters = first.LastVcn() - first.FirstVcn() + 1;
    const uint32_t sectors = GuessClusterSectors(
        first.AllocatedSize(), clusters, geometry.SectorBytes, entry.Size, place.SectorsPerCluster);
    if (sectors == 0)
      return entry.Size > 0 ? kRestoreRecordBroken : kRestored;
    cluster_bytes = int64_t{sectors} * geometry.SectorBytes;
    cluster_count = place.Sectors / sectors;
  }
  SweptClusters clusters(place.Start, cluster_bytes, cluster_count);
  return WriteNtfsDataExtents(clusters, data, output, entry.Size);
}

// The record's own unnamed $DATA extent (when it has one) and those that the kept extension
// records of the entry hold, in VCN order.
DataExtents KeptExtents(const FileInfo& entry, const DriveInfo& drive,
                        std::optional<NtfsAttribute> own, int32_t key) {
  DataExtents data;
  if (own)
    data.Extents.push_back(*own);
  if (entry.DataExtents == nullptr)
    return data;
  for (const int64_t reference : *entry.DataExtents) {
    const FileReference extent = SplitFileReference(static_cast<uint64_t>(reference));
    for (const ExtensionRecord& kept : drive.Sweep.ExtensionRecords) {
      if (static_cast<uint64_t>(static_cast<uint32_t>(kept.RecordNo)) != extent.Record ||
          kept.BaseRecordNo != entry.RecordNo || kept.VolumeKey != key)
        continue;
      for (const NtfsAttribute& attribute : SweptAttributes(kept.Record)) {
        if (attribute.Type() == kAttrData && attribute.NameLength() == 0)
          data.Extents.push_back(attribute);
      }
      break;
    }
  }
  std::stable_sort(
      data.Extents.begin(), data.Extents.end(),
      [](const NtfsAttribute& a, const NtfsAttribute& b) { return a.FirstVcn() < b.FirstVcn(); });
  data.Extents.erase(std::unique(data.Extents.begin(), data.Extents.end(),
                                 [](const NtfsAttribute& a, const NtfsAttribute& b) {
                                   return a.FirstVcn() == b.FirstVcn();
                                 }),
                     data.Extents.end());
  if (data.Extents.size() > 1 && !data.Extents.front().NonResident())
    data.Extents.resize(1);
  return data;
}

// The clusters of all extents: the largest last VCN + 1.
int64_t ExtentClusters(const DataExtents& data) {
  int64_t clusters = 0;
  for (const NtfsAttribute& extent : data.Extents) {
    if (extent.NonResident() && extent.LastVcn() >= 0 &&
        extent.LastVcn() < std::numeric_limits<int64_t>::max())
      clusters = std::max(clusters, extent.LastVcn() + 1);
  }
  return clusters;
}

// Reads the entry's record at its sweep position. A sector larger than a record holds several:
// the one with the entry's number is taken. The record there must still be the base record the
// sweep catalogued. position is set to where it lies on the device.
RestoreResult ReadEntryRecord(const FileInfo& entry, const DriveInfo& drive,
                              std::vector<uint8_t>& record, int64_t& position) {
  const SweepGeometry& geometry = drive.Sweep;
  const auto record_bytes = static_cast<int64_t>(record.size());
  const int64_t sector_start = entry.SweepSector * geometry.SectorBytes + drive.StartOffset;
  const int64_t records_in_sector =
      std::max<int64_t>(1, static_cast<int64_t>(geometry.SectorBytes) / record_bytes);
  RestoreResult result = kRestoreRecordBroken;
  for (int64_t k = 0; k < records_in_sector; ++k) {
    if (ReadSweptNtfsBytes(record.data(), record.size(), sector_start + k * record_bytes) !=
        record_bytes)
      return kRestoreReadError;
    if (!PrepareSweptRecord(record))
      continue;
    if (platform::ReadLe32(record, kSweptRecordNumber) == static_cast<uint32_t>(entry.RecordNo) &&
        platform::ReadLe64(record, kMftBaseReference) == 0) {
      position = sector_start + k * record_bytes;
      return kRestored;
    }
    result = kRestoreRecordNotFound;
  }
  return result;
}

RestoreResult RestoreFromDevice(const FileInfo& entry, const DriveInfo& drive,
                                RestoreStream& output) {
  const SweepGeometry& geometry = drive.Sweep;
  const size_t record_bytes = SweptRecordBytes(geometry);
  std::vector<uint8_t> record(record_bytes, 0);
  int64_t position = 0;
  const RestoreResult read = ReadEntryRecord(entry, drive, record, position);
  if (read != kRestored)
    return read;
  // The data is read only from a volume start that the records and boot sectors agree on.
  const auto record_size = static_cast<int64_t>(record_bytes);
  const SweptDataPlace place = SweptDataPlaceOf(drive, position, entry.RecordNo, record_size);
  if (!place.Known)
    return kRestoreDataNotFound;
  const int32_t key =
      SweptNtfsVolumeKey(SweptNtfsVolumeAt(geometry, position, entry.RecordNo, record_size));

  RestoreResult result = kRestored;
  if (entry.DataInBase) {
    const std::optional<NtfsAttribute> own = FirstSweptAttribute(record, kAttrData, true);
    if (!own)
      return kRestoreDataNotFound;
    const DataExtents data = KeptExtents(entry, drive, own, key);
    result = RestoreSweptExtent(data, ExtentClusters(data), entry, drive, place, output);
  } else {
    if (entry.DataExtents == nullptr || entry.DataExtents->empty())
      return kRestoreDataNotFound;
    const DataExtents data = KeptExtents(entry, drive, std::nullopt, key);
    if (data.Extents.empty())
      return kRestoreDataNotFound;
    result = RestoreSweptExtent(data, ExtentClusters(data), entry, drive, place, output);
  }
  if (result == kRestored && StopRequested)
    result = kRestoreInterrupted;
  if (result == kRestored && entry.Encrypted)
    result = RestoreEncryptedFile();
  return result;
}

}  // namespace

RestoreResult RestoreSweptNtfsFile(const FileInfo& entry, RestoreStream& output) {
  RestoreResult result = kRestoreDiskOpenError;
  if (entry.SweepSector < 0) {
    result = kRestoreRecordBroken;
  } else if (entry.DriveIndex >= 0 && entry.DriveIndex < static_cast<int32_t>(Drives.size())) {
    CurrentDriveScope drive_scope(entry.DriveIndex);
    const DriveInfo& drive = Drives[static_cast<size_t>(entry.DriveIndex)];
    if (OpenSweptNtfsDevice(drive)) {
      result = RestoreFromDevice(entry, drive, output);
      CloseSweptNtfsDevice();
    }
  }
  return FinishNtfsOutput(result, entry.Size, output);
}

void RegisterSweptNtfsRestore() {
  RegisterDataRoutine(SweptNtfsRecord, [](const FileInfo& entry, RestoreStream& output) {
    return RestoreSweptNtfsFile(entry, output);
  });
}

}  // namespace kestory

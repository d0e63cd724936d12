#include "sweep/swept_fat_restore.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

#include "catalogue/front_end.h"
#include "catalogue/scan_session.h"
#include "disk/drive_info.h"
#include "restore/data_routines.h"
#include "restore/restore_writer.h"
#include "sweep/sweep_device.h"
#include "sweep/swept_fat_table.h"

namespace kestory {

namespace {

constexpr uint32_t kFirstDataCluster = 2;

void ProcessFrontEndMessages() {
  if (FrontEnd* front_end = CurrentFrontEnd())
    front_end->ProcessMessages();
}

// Closes SweepDevice on every way out.
class DeviceScope {
 public:
  DeviceScope() = default;
  ~DeviceScope() { CloseSweepDevice(); }
  DeviceScope(const DeviceScope&) = delete;
  DeviceScope& operator=(const DeviceScope&) = delete;
};

// The cluster after k of the entry's data: along the allocation table for an entry the tree walk
// found in a folder (the one after k where the table has none), else simply the one after k: an
// entry the slot detector met (SweepSector is where) belongs to a table that is gone. 0 when there
// is none on the volume.
uint32_t NextCluster(const FileInfo& entry, const SweepGeometry& geometry, uint32_t k) {
  const int64_t last = geometry.FatClusterCount + kFirstDataCluster - 1;
  const uint32_t after = int64_t{k} + 1 <= last ? k + 1 : 0;
  if (entry.ParentId == 0 || entry.SweepSector >= 0)
    return after;
  const uint32_t next = SweepFatNext(k, !entry.Exists);
  if (next < kFirstDataCluster)
    return after;
  // An end mark or a number past the volume: the chain ends here.
  return int64_t{next} <= last ? next : 0;
}

RestoreResult CopyClusters(const FileInfo& entry, const DriveInfo& drive, RestoreStream& output) {
  const SweepGeometry& geometry = drive.Sweep;
  const int64_t cluster_bytes = int64_t{geometry.FatSectorsPerCluster} * geometry.SectorBytes;
  if (cluster_bytes <= 0)
    return kRestoreReadError;
  std::vector<uint8_t> buffer(static_cast<size_t>(cluster_bytes));
  auto cluster = static_cast<uint32_t>(entry.DataStart);
  // A chain that comes back to a cluster it passed loops: it ends the copy.
  std::unordered_set<uint32_t> passed;
  int64_t written = 0;
  while (written < entry.Size) {
    ProcessFrontEndMessages();
    if (StopRequested)
      return kRestoreInterrupted;
    if (cluster < kFirstDataCluster || !passed.insert(cluster).second)
      return kRestoreDataNotFound;
    const int64_t position =
        ((int64_t{cluster} - kFirstDataCluster) * geometry.FatSectorsPerCluster +
         geometry.FatDataStart) *
            geometry.SectorBytes +
        drive.StartOffset;
    const int64_t read = ReadDeviceBytes(buffer.data(), buffer.size(), position);
    if (read <= 0)
      return kRestoreReadError;
    const int64_t count = std::min(read, entry.Size - written);
    const int64_t taken = output.Write(buffer.data(), count);
    written += std::max<int64_t>(taken, 0);
    RestoreCurrentFileBytes += std::max<int64_t>(taken, 0);
    ReportRestoreProgress(output.Size());
    if (taken != count)
      return kRestoreWriteFailed;
    if (written < entry.Size)
      cluster = NextCluster(entry, geometry, cluster);
  }
  return kRestored;
}

}  // namespace

RestoreResult RestoreSweptFatFile(const FileInfo& entry, RestoreStream& output) {
  if (entry.DriveIndex < 0 || entry.DriveIndex >= static_cast<int32_t>(Drives.size()))
    return kRestoreDiskOpenError;
  CurrentDriveScope drive_scope(entry.DriveIndex);
  const DriveInfo& drive = Drives[static_cast<size_t>(entry.DriveIndex)];
  DeviceScope device_scope;
  if (!OpenSweepDevice(drive, SweepAccess::Normal))
    return kRestoreDiskOpenError;
  return CopyClusters(entry, drive, output);
}

void RegisterSweptFatRestore() {
  RegisterDataRoutine(SweptFatEntry, RestoreSweptFatFile);
}

}  // namespace kestory

#include "fat/fat_copy.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "catalogue/scan_session.h"
#include "disk/drive_info.h"
#include "fat/fat_table.h"
#include "fat/fat_volume.h"
#include "restore/data_routines.h"
#include "restore/restore_writer.h"

namespace kestory {

namespace {

void ProcessFrontEndMessages() {
  if (FrontEnd* front_end = CurrentFrontEnd())
    front_end->ProcessMessages();
}

// The cluster after k: the chain's next one while the table holds one, else k + 1. -1 when
// neither lies on the volume.
int64_t NextCluster(FatVolume& volume, int64_t k) {
  const uint32_t value = volume.ReadFatEntry(k);
  if (value >= 2 && ClassifyFatValue(value, k, volume.Width()) == FatLink::Next &&
      volume.IsDataCluster(value))
    return value;
  // A cleared entry, 1, a chain end, a self-reference, or a value past the volume.
  return volume.IsDataCluster(k + 1) ? k + 1 : -1;
}

// The clusters of a file in turn: those the scan placed for a deleted file whose data lies around
// other files' clusters (DataExtents: first cluster and count of each run), else the chain from
// the first cluster where the table holds one and the next consecutive cluster where it does not.
class ClusterSequence {
 public:
  ClusterSequence(FatVolume& volume, const FileInfo& entry)
      : volume_(volume), extents_(entry.DataExtents), cluster_(entry.DataStart) {
    if (extents_ != nullptr)
      cluster_ = extents_->size() >= 2 && (*extents_)[1] > 0 ? (*extents_)[0] : -1;
  }
  // The current cluster; -1 when there is none.
  int64_t Cluster() const { return cluster_; }
  void Advance() {
    if (extents_ == nullptr) {
      cluster_ = NextCluster(volume_, cluster_);
      return;
    }
    if (++in_run_ < (*extents_)[run_ + 1]) {
      ++cluster_;
      return;
    }
    run_ += 2;
    in_run_ = 0;
    cluster_ = run_ + 1 < extents_->size() && (*extents_)[run_ + 1] > 0 ? (*extents_)[run_] : -1;
  }

 private:
  FatVolume& volume_;
  const std::vector<int64_t>* extents_;
  int64_t cluster_;
  size_t run_ = 0;
  int64_t in_run_ = 0;
};

RestoreResult CopyClusters(FatVolume& volume, const FileInfo& entry, RestoreStream& output) {
  const int64_t cluster_bytes = volume.ClusterBytes();
  std::vector<uint8_t> buffer(static_cast<size_t>(cluster_bytes));
  ClusterSequence clusters(volume, entry);
  int64_t written = 0;
  // A file cannot hold more clusters than the volume has: a chain that gives more loops.
  const int64_t most_clusters = volume.ClusterLimit() - kFatFirstDataCluster;
  for (int64_t copied = 0; written < entry.Size; ++copied) {
    if (copied >= most_clusters)
      return kRestoreDataNotFound;
    ProcessFrontEndMessages();
    if (StopRequested)
      return kRestoreInterrupted;
    const int64_t k = clusters.Cluster();
    if (!volume.IsDataCluster(k))
      return kRestoreDataNotFound;
    if (volume.Read(static_cast<uint32_t>(cluster_bytes), buffer.data(), volume.ClusterOffset(k)) !=
        static_cast<uint64_t>(cluster_bytes))
      return kRestoreReadError;
    const int64_t count = std::min(cluster_bytes, entry.Size - written);
    const int64_t taken = output.Write(buffer.data(), count);
    written += std::max<int64_t>(taken, 0);
    RestoreCurrentFileBytes += std::max<int64_t>(taken, 0);
    ReportRestoreProgress(output.Size());
    if (taken != count)
      return kRestoreWriteFailed;
    if (written < entry.Size)
      clusters.Advance();
  }
  return kRestored;
}

// The volume of the previous file of a restore run, kept open for the next file on the same drive
// (boot sector, table readers and their windows are set up once per run instead of per file).
struct RunVolume {
  int32_t DriveIndex = -1;
  std::unique_ptr<FatVolume> Volume;
};

RunVolume& KeptVolume() {
  static RunVolume kept;
  return kept;
}

void ReleaseKeptVolume() {
  KeptVolume() = RunVolume{};
}

}  // namespace

RestoreResult CopyFatFile(const FileInfo& entry, RestoreStream& output, DeviceOpener opener) {
  CurrentDriveScope drive_scope(entry.DriveIndex);
  if (entry.DriveIndex < 0 || entry.DriveIndex >= static_cast<int32_t>(Drives.size()))
    return kRestoreDiskOpenError;
  if (!opener && RestoreRunning) {
    RunVolume& kept = KeptVolume();
    if (!kept.Volume || kept.DriveIndex != entry.DriveIndex) {
      ReleaseKeptVolume();
      auto volume = std::make_unique<FatVolume>(Drives[entry.DriveIndex], DeviceOpener{});
      if (volume->Open() != FatVolume::OpenResult::Ready)
        return kRestoreDiskOpenError;
      kept = RunVolume{entry.DriveIndex, std::move(volume)};
    }
    return CopyClusters(*kept.Volume, entry, output);
  }
  FatVolume volume(Drives[entry.DriveIndex], std::move(opener));
  if (volume.Open() != FatVolume::OpenResult::Ready)
    return kRestoreDiskOpenError;
  return CopyClusters(volume, entry, output);
}

void RegisterFatRestore() {
  const DataRoutine routine = [](const FileInfo& entry, RestoreStream& output) {
    return CopyFatFile(entry, output);
  };
  RegisterDataRoutine(FatEntry, routine);
  RegisterDataRoutine(Fat32Entry, routine);
  static bool release_registered = false;
  if (!release_registered) {
    RegisterRestoreRunEnd(ReleaseKeptVolume);
    release_registered = true;
  }
}

}  // namespace kestory

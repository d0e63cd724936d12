/*
 * Restores one NTFS catalogue entry. It opens the entry's volume, reads the entry's MFT record
 * again and writes the unnamed $DATA through WriteNtfsDataExtents, using VolumeClusters to adapt
 * NtfsVolume to NtfsClusterSource. While a restore run is going and no opener is given, the opened
 * volume is kept in a static RunVolume and reused for the next entry on the same drive. That
 * volume is dropped when a different drive comes up or when the run ends, through the callback
 * RegisterNtfsRestore adds. In every other case the volume is opened and closed within the one
 * call, and every path ends in FinishNtfsOutput.
 */
#include "ntfs/ntfs_restore.h"

#include "ntfs/data_extents.h"
#include "ntfs/ntfs_extent_writer.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "app/settings.h"
#include "app/text_ids.h"
#include "app/texts.h"
#include "catalogue/scan_session.h"
#include "disk/drive_info.h"
#include "ntfs/data_runs.h"
#include "ntfs/mft_record.h"
#include "ntfs/ntfs_attribute.h"
#include "ntfs/ntfs_volume.h"
#include "platform/little_endian.h"
#include "platform/lznt1.h"
#include "restore/data_routines.h"
#include "restore/restore_writer.h"

namespace kestory {
namespace {

// The clusters of an open NTFS volume.
class VolumeClusters : public NtfsClusterSource {
 public:
  explicit VolumeClusters(NtfsVolume& volume) : volume_(volume) {}
  int64_t ClusterBytes() const override { return volume_.ClusterBytes(); }
  int64_t ClusterCount() const override { return volume_.NtfsClusterCount; }
  bool ReadClusters(int64_t cluster, int64_t count, std::span<uint8_t> destination) override {
    // NtfsVolume::ReadClusters takes count, destination and cluster in a different order from the
    // interface and returns a byte count. Only a completely filled destination counts as a
    // successful read.
    return volume_.ReadClusters(count, destination, cluster) == destination.size();
  }

 private:
  NtfsVolume& volume_;
};

// The extents of the file's unnamed $DATA in VCN order: the record's own, or those its
// $ATTRIBUTE_LIST names.
RestoreResult WriteData(NtfsVolume& volume, const std::vector<uint8_t>& record,
                        int32_t record_number, int64_t size, RestoreStream& output) {
  const DataExtents data = CollectDataExtents(volume, record, record_number, false);
  VolumeClusters clusters(volume);
  // The entry's Size becomes limit_bytes, so a run list that claims more data cannot write more
  // than the catalogue recorded.
  return WriteNtfsDataExtents(clusters, data, output, size);
}

RestoreResult OpenForRestore(NtfsVolume& volume) {
  const NtfsOpenResult opened = volume.OpenNtfsVolume(false);
  // Reader failures and volumes that are not NTFS both become kRestoreDiskOpenError. Any other
  // open result except CannotLoadMft goes on to restore.
  if (opened == NtfsOpenResult::ReaderFailed || opened == NtfsOpenResult::NotNtfs)
    return kRestoreDiskOpenError;
  if (opened == NtfsOpenResult::CannotLoadMft)
    return kRestoreCannotLoadMft;
  volume.SetMftRecordCount();
  return kRestored;
}

RestoreResult RestoreFromOpenVolume(NtfsVolume& volume, const FileInfo& entry,
                                    RestoreStream& output) {
  std::vector<uint8_t> record;
  // A record that cannot be read, or that has no FILE signature, fails here before any data byte
  // is written.
  if (!volume.ReadMftRecordDirect(entry.RecordNo, record) || !HasFileSignature(record))
    return kRestoreRecordNotFound;
  RestoreResult result = WriteData(volume, record, entry.RecordNo, entry.Size, output);
  // A stop that arrives after a complete write still marks the file as interrupted, so
  // FinishNtfsOutput empties it.
  if (result == kRestored && StopRequested)
    result = kRestoreInterrupted;
  // RestoreEncryptedFile returns kRestoreEncrypted on every branch, so an encrypted entry is never
  // reported as restored.
  if (result == kRestored && entry.Encrypted)
    result = RestoreEncryptedFile();
  return result;
}

// The volume of the previous file of a restore run, kept open for the next file on the same drive
// (its boot sector, record 0 and reader's window are read once per run instead of once per file).
struct RunVolume {
  // -1 means no volume is kept.
  int32_t DriveIndex = -1;
  std::string Letter;
  std::unique_ptr<NtfsVolume> Volume;
};

RunVolume& KeptVolume() {
  static RunVolume kept;
  return kept;
}

void ReleaseKeptVolume() {
  RunVolume& kept = KeptVolume();
  if (kept.Volume)
    kept.Volume->Close();
  // Resetting to an empty RunVolume destroys the closed volume and clears the drive index and
  // letter.
  kept = RunVolume{};
}

}  // namespace

RestoreResult RestoreEncryptedFile() {
  if (!Settings.efs)
    return kRestoreEncrypted;
  if (Settings.efsd.empty()) {
    LogLine(UiText(text::kEfsWorkspaceMissing), kDialogPlain, false);
    return kRestoreEncrypted;
  }
  // No raw import of EFS streams exists here.
  return kRestoreEncrypted;
}

RestoreResult RestoreNtfsFile(const FileInfo& entry, RestoreStream& output, DeviceOpener opener) {
  CurrentDriveScope drive(entry.DriveIndex);

  std::string letter = "?";
  const bool known_drive =
      entry.DriveIndex >= 0 && entry.DriveIndex < static_cast<int32_t>(Drives.size());
  if (known_drive)
    letter = std::string(1, Drives[entry.DriveIndex].Letter);
  RestoreResult result = kRestoreDiskOpenError;
  // A call with an opener never uses the kept volume, and neither does a call made outside a
  // restore run.
  if (known_drive && !opener && RestoreRunning) {
    RunVolume& kept = KeptVolume();
    // The volume is reopened when nothing is kept or when the drive index or letter differs from
    // the kept one.
    if (!kept.Volume || kept.DriveIndex != entry.DriveIndex || kept.Letter != letter) {
      ReleaseKeptVolume();
      auto volume = std::make_unique<NtfsVolume>(letter, DeviceOpener{});
      volume->MftWindowDisabled = true;
      result = OpenForRestore(*volume);
      // Only a volume that opened is kept. On failure the kept slot stays empty, so the block
      // below is skipped and the open error remains the result.
      if (result == kRestored)
        kept = RunVolume{entry.DriveIndex, letter, std::move(volume)};
      else
        volume->Close();
    }
    if (kept.Volume)
      result = RestoreFromOpenVolume(*kept.Volume, entry, output);
  } else if (known_drive || opener) {
    NtfsVolume volume(letter, std::move(opener));
    volume.MftWindowDisabled = true;
    result = OpenForRestore(volume);
    if (result == kRestored)
      result = RestoreFromOpenVolume(volume, entry, output);
    volume.Close();
  }

  // This also covers an unknown drive with no opener, which still has its initial
  // kRestoreDiskOpenError.
  return FinishNtfsOutput(result, entry.Size, output);
}

void RegisterNtfsRestore() {
  RegisterDataRoutine(NtfsRecord, [](const FileInfo& entry, RestoreStream& output) {
    return RestoreNtfsFile(entry, output);
  });
  // The data routine is registered again on every call, but the run-end release is added only
  // once.
  static bool release_registered = false;
  if (!release_registered) {
    RegisterRestoreRunEnd(ReleaseKeptVolume);
    release_registered = true;
  }
}

}  // namespace kestory

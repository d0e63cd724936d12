#include "ntfs/ntfs_restore.h"

#include "ntfs/data_extents.h"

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

// An attribute's compression method lives in the low byte of its flags; 0 is uncompressed.
constexpr uint16_t kAttrCompressionMask = 0x00FF;
// Allocated runs are copied this many bytes per device read at most.
constexpr int64_t kCopyChunkBytes = int64_t{1} << 20;

// Type and record number (low 32 bits of the file reference) of an $ATTRIBUTE_LIST entry.

bool WriteAll(RestoreStream& output, const uint8_t* data, int64_t count) {
  const bool taken = output.Write(data, count) == count;
  ReportRestoreProgress(output.Size());
  return taken;
}

bool WriteZerosAll(RestoreStream& output, int64_t count) {
  const bool taken = output.WriteZeros(count) == count;
  ReportRestoreProgress(output.Size());
  return taken;
}

// Zeros that may stay a hole in the output (sparse runs, data past the initialised size).
bool SkipZerosAll(RestoreStream& output, int64_t count) {
  const bool taken = output.SkipZeros(count) == count;
  ReportRestoreProgress(output.Size());
  return taken;
}

// Replaces the unit's stored clusters, which lie just before the output position, by their
// expansion: one whole unit of unit_bytes.
RestoreResult ExpandCompressedUnit(RestoreStream& output, int64_t stored_bytes,
                                   int64_t unit_bytes) {
  const int64_t end = output.Position();
  stored_bytes = std::min(stored_bytes, end);
  const int64_t start = end - stored_bytes;
  std::vector<uint8_t> stored(static_cast<size_t>(stored_bytes));
  if (!output.Seek(start) || output.Read(stored.data(), stored_bytes) != stored_bytes ||
      !output.Seek(start))
    return kRestoreWriteFailed;
  std::vector<uint8_t> unit(static_cast<size_t>(unit_bytes), 0);
  if (!platform::DecompressLznt1(stored, unit))
    return kRestoreCompressedCorrupt;
  return WriteAll(output, unit.data(), unit_bytes) ? kRestored : kRestoreWriteFailed;
}

class ExtentWriter {
 public:
  // valid_bytes: the data's initialised size. Clusters of an uncompressed attribute past it hold
  // whatever was on the disk before; Windows reads them as zeros, and so are they written.
  ExtentWriter(NtfsVolume& volume, RestoreStream& output, int64_t valid_bytes)
      : volume_(volume), output_(output), valid_bytes_(std::max<int64_t>(valid_bytes, 0)) {}

  RestoreResult Write(const NtfsAttribute& attribute) {
    if (!attribute.NonResident())
      return WriteResident(attribute);
    return WriteNonResident(attribute);
  }

 private:
  RestoreResult WriteResident(const NtfsAttribute& attribute) {
    const std::span<const uint8_t> value = attribute.ResidentValue();
    // The value is written in full; the final cut to Size drops whatever lies beyond it.
    return WriteAll(output_, value.data(), static_cast<int64_t>(value.size()))
               ? kRestored
               : kRestoreWriteFailed;
  }

  RestoreResult WriteNonResident(const NtfsAttribute& attribute) {
    const int64_t cluster_bytes = volume_.ClusterBytes();
    const bool compressed = (attribute.Flags() & kAttrCompressionMask) != 0;
    int64_t vcn = attribute.FirstVcn();
    int64_t remaining = attribute.LastVcn() - attribute.FirstVcn() + 1;
    const int64_t chunk_clusters = std::max<int64_t>(1, kCopyChunkBytes / cluster_bytes);
    while (remaining > 0 && !StopRequested) {
      const VcnMapping mapping = MapVcn(attribute, vcn);
      if (!mapping.Found || mapping.Cluster >= volume_.NtfsClusterCount)
        return kRestoreRecordBroken;
      const int64_t run = std::min(mapping.ClustersLeft, remaining);
      if (mapping.Cluster != 0) {
        int64_t count = std::min(run, chunk_clusters);
        if (mapping.Cluster + count > volume_.NtfsClusterCount)
          return kRestoreRecordBroken;
        const int64_t offset = vcn * cluster_bytes;
        if (!compressed && offset >= valid_bytes_) {
          if (!SkipZerosAll(output_, count * cluster_bytes))
            return kRestoreWriteFailed;
          vcn += count;
          remaining -= count;
          continue;
        }
        if (!compressed)
          count = std::min(count, (valid_bytes_ - offset + cluster_bytes - 1) / cluster_bytes);
        const int64_t bytes = count * cluster_bytes;
        buffer_.resize(static_cast<size_t>(bytes));
        if (volume_.ReadClusters(count, buffer_, mapping.Cluster) != static_cast<uint64_t>(bytes))
          return kRestoreReadError;
        if (!compressed && offset + bytes > valid_bytes_)
          std::fill(buffer_.begin() + (valid_bytes_ - offset), buffer_.end(), 0);
        if (!WriteAll(output_, buffer_.data(), bytes))
          return kRestoreWriteFailed;
        vcn += count;
        remaining -= count;
        continue;
      }
      // A sparse run. In a compressed attribute a run that does not end on a unit boundary closes
      // the unit whose stored clusters were written just before it.
      const int64_t partial = run % kNtfsCompressionUnitClusters;
      const int64_t unit_bytes = kNtfsCompressionUnitClusters * cluster_bytes;
      int64_t zero_clusters = run;
      if (compressed && partial != 0) {
        const int64_t stored = kNtfsCompressionUnitClusters - partial;
        const RestoreResult expanded =
            ExpandCompressedUnit(output_, stored * cluster_bytes, unit_bytes);
        if (expanded != kRestored)
          return expanded;
        zero_clusters = run - partial;
      }
      if (zero_clusters > 0 && !SkipZerosAll(output_, zero_clusters * cluster_bytes))
        return kRestoreWriteFailed;
      vcn += run;
      remaining -= run;
    }
    return kRestored;
  }

  NtfsVolume& volume_;
  RestoreStream& output_;
  int64_t valid_bytes_;
  std::vector<uint8_t> buffer_;
};

// The extents of the file's unnamed $DATA in VCN order: the record's own, or those its
// $ATTRIBUTE_LIST names. Clusters below the data size that no extent maps would come out as
// zeros in a file reported as restored, so such a file is refused as a broken mapping.
RestoreResult WriteData(NtfsVolume& volume, const std::vector<uint8_t>& record,
                        int32_t record_number, RestoreStream& output) {
  const DataExtents data = CollectDataExtents(volume, record, record_number, false);
  if (data.Extents.empty())
    return kRestoreDataNotFound;
  if (data.UnmappedClusters(volume.ClusterBytes()) > 0)
    return kRestoreRecordBroken;
  const NtfsAttribute& first = data.Extents.front();
  // Only the extent at VCN 0 carries the sizes.
  const int64_t valid_bytes =
      first.NonResident() && first.FirstVcn() == 0 ? first.InitializedSize() : data.DataSize();
  const bool compressed = first.NonResident() && (first.Flags() & kAttrCompressionMask) != 0;
  ExtentWriter writer(volume, output, valid_bytes);
  int64_t next_vcn = 0;
  for (const NtfsAttribute& extent : data.Extents) {
    if (!extent.NonResident())
      return writer.Write(extent);
    if (extent.FirstVcn() > next_vcn)
      break;  // beyond the data size: cut away anyway
    if (extent.FirstVcn() < next_vcn)
      return kRestoreRecordBroken;
    const RestoreResult result = writer.Write(extent);
    if (result != kRestored)
      return result;
    next_vcn = extent.LastVcn() + 1;
  }
  // A compressed file's initialised size counts expanded bytes: zero what lies past it now.
  if (compressed && valid_bytes >= 0 && valid_bytes < output.Size()) {
    if (!output.Seek(valid_bytes) || !WriteZerosAll(output, output.Size() - valid_bytes))
      return kRestoreWriteFailed;
  }
  return kRestored;
}

RestoreResult OpenForRestore(NtfsVolume& volume) {
  const NtfsOpenResult opened = volume.OpenNtfsVolume(false);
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
  if (!volume.ReadMftRecordDirect(entry.RecordNo, record) || !HasFileSignature(record))
    return kRestoreRecordNotFound;
  RestoreResult result = WriteData(volume, record, entry.RecordNo, output);
  if (result == kRestored && StopRequested)
    result = kRestoreInterrupted;
  if (result == kRestored && entry.Encrypted)
    result = RestoreEncryptedFile();
  return result;
}

// The volume of the previous file of a restore run, kept open for the next file on the same drive
// (its boot sector, record 0 and reader's window are read once per run instead of once per file).
struct RunVolume {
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
  if (known_drive && !opener && RestoreRunning) {
    RunVolume& kept = KeptVolume();
    if (!kept.Volume || kept.DriveIndex != entry.DriveIndex || kept.Letter != letter) {
      ReleaseKeptVolume();
      auto volume = std::make_unique<NtfsVolume>(letter, DeviceOpener{});
      volume->MftWindowDisabled = true;
      result = OpenForRestore(*volume);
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

  if (result != kRestored) {
    output.SetSize(0);
    output.Seek(0);
    return result;
  }
  // Cut to the size, or extended to it (a sparse tail becomes a hole in a file).
  if (!output.SetSize(entry.Size)) {
    output.SetSize(0);
    return kRestoreWriteFailed;
  }
  ReportRestoreProgress(output.Size());
  return kRestored;
}

void RegisterNtfsRestore() {
  RegisterDataRoutine(NtfsRecord, [](const FileInfo& entry, RestoreStream& output) {
    return RestoreNtfsFile(entry, output);
  });
  static bool release_registered = false;
  if (!release_registered) {
    RegisterRestoreRunEnd(ReleaseKeptVolume);
    release_registered = true;
  }
}

}  // namespace kestory

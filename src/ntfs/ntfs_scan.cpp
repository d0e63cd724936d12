/*
 * Scans an NTFS volume for deleted files and rates how much of each file can still be recovered.
 * WalkMft reads every MFT record and keeps non-directory records that the MFT bitmap does not mark
 * allocated and the in-use flag does not mark live. For each one it resolves the folder path and
 * adds a catalogue entry with a first-pass rating, which is the share of its data clusters that
 * are free. Entries with some free clusters append their cluster ranges to state.Claims.
 * AnalyzeNtfsClaims then re-reads those entries and counts only clusters that are free and that
 * Claims.ClusterOwnedBy gives to that record. ScanNtfsVolumeWith runs the two passes in that order
 * on one open volume.
 */
#include "ntfs/ntfs_scan.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <optional>

#include "app/settings.h"
#include "app/text_ids.h"
#include "app/texts.h"
#include "catalogue/catalogue.h"
#include "catalogue/categories.h"
#include "catalogue/drive_folders.h"
#include "disk/drives.h"
#include "ntfs/attribute_list.h"
#include "ntfs/data_extents.h"
#include "ntfs/data_runs.h"
#include "ntfs/mft_record.h"
#include "ntfs/ntfs_attribute.h"
#include "ntfs/ntfs_folders.h"
#include "platform/little_endian.h"
#include "preview/preview_registry.h"
#include "restore/recycle_bin.h"

namespace kestory {

namespace {

// $STANDARD_INFORMATION value: creation time, data-modification time.
constexpr size_t kStandardCreated = 0x00;
constexpr size_t kStandardModified = 0x08;
constexpr size_t kStandardFileAttributes = 0x20;  // 32-bit
constexpr uint32_t kFileAttributeEncrypted = 0x4000;

constexpr int32_t kProgressStep = 100;
// Clusters from a picture file's first that the header check of the cft setting looks at.
constexpr int64_t kHeaderCheckClusters = 32;
// This is the number of 100-nanosecond NTFS ticks between the NTFS epoch and the Unix epoch.
constexpr int64_t kUnixEpochInNtfsTime = 116'444'736'000'000'000;
constexpr int64_t kNtfsTicksPerSecond = 10'000'000;
constexpr double kSecondsPerDay = 86'400.0;
constexpr double kUnixEpochDays = 25'569.0;

void Log(const NtfsScanState& state, int text_id) {
  ReportLog(state.Scan, UiText(text_id));
}

DateTime NowDateTime() {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
  // Seconds since the Unix epoch are turned into days and shifted by the epoch's day number. For
  // example, 86400 seconds gives 1.0 + 25569.0 = 25570.0, which is then converted from UTC to
  // local time.
  return UtcToLocal(static_cast<double>(seconds) / kSecondsPerDay + kUnixEpochDays);
}

// An empty name counts as blank as well, since all_of over no characters is true.
bool IsBlank(const std::string& text) {
  return std::all_of(text.begin(), text.end(),
                     [](unsigned char c) { return std::isspace(c) != 0; });
}

// Visits the clusters of a non-resident attribute from its first to its last VCN, run by run:
// visit(first cluster, count, sparse). The walk ends at a VCN no run maps, at the first cluster
// past the volume (visiting what lies before it), and when a stop is requested. False when a run
// of the extent begins before the volume or reaches past its end: the record is damaged (a run
// of 2^31 clusters), and what it names is no file's data.
template <typename Visit>
bool WalkExtent(const NtfsAttribute& attribute, int64_t cluster_count, Visit&& visit) {
  int64_t vcn = attribute.FirstVcn();
  const int64_t last_vcn = attribute.LastVcn();
  RunListReader reader(attribute.RunList(), attribute.FirstVcn());
  DataRun run;
  while (vcn <= last_vcn && reader.Next(run)) {
    // A stop ends the walk with true, so an interrupted scan does not mark records as damaged.
    if (StopRequested)
      return true;
    // Runs that end at or before the current VCN are passed over.
    if (run.FirstVcn + run.Length <= vcn)
      continue;
    // A gap between runs ends the walk without counting as damage.
    if (run.FirstVcn > vcn)
      return true;
    const int64_t offset = vcn - run.FirstVcn;
    // The count is cut to both the rest of the run and the attribute's last VCN. For a run at VCN
    // 10 of length 8, with vcn 12 and last_vcn 15: offset 2, count = min(6, 4) = 4.
    int64_t count = std::min(run.Length - offset, last_vcn - vcn + 1);
    if (run.Sparse) {
      visit(int64_t{0}, count, true);
      vcn += count;
      continue;
    }
    const int64_t first = run.Cluster + offset;
    // A start outside the volume fails before anything is visited.
    if (first < 0 || first >= cluster_count)
      return false;
    // The comparison is written as a subtraction so that first + count cannot overflow. With 1000
    // clusters, first 990 and count 20, the walk visits 10 clusters and then returns false.
    const bool past_volume = count > cluster_count - first;
    if (past_volume)
      count = cluster_count - first;
    visit(first, count, false);
    if (past_volume)
      return false;
    vcn += count;
  }
  return true;
}

// True when every run of the file's data lies on the volume.
bool RunsInsideVolume(const NtfsScanState& state, const DataExtents& data) {
  // Resident extents have no runs to check.
  for (const NtfsAttribute& extent : data.Extents) {
    if (extent.NonResident() &&
        !WalkExtent(extent, state.Volume.NtfsClusterCount, [](int64_t, int64_t, bool) {}))
      return false;
  }
  return true;
}

struct ClusterTally {
  int64_t free = 0;
  int64_t total = 0;
};

void CountFreeClusters(const NtfsScanState& state, const NtfsAttribute& data, ClusterTally& tally) {
  // The walk's result is ignored here because RateFirstPass calls RunsInsideVolume first.
  WalkExtent(data, state.Volume.NtfsClusterCount, [&](int64_t first, int64_t count, bool sparse) {
    if (sparse)
      return;
    tally.total += count;
    for (int64_t c = first; c < first + count; ++c) {
      if (!ClusterInUse(state.Volume.VolumeBitmap, c))
        ++tally.free;
    }
  });
}

void AppendClaims(NtfsScanState& state, const std::vector<uint8_t>& record, const FileInfo& entry) {
  const DataExtents data = CollectDataExtents(state.Volume, record, entry.RecordNo, true);
  for (const NtfsAttribute& extent : data.Extents) {
    std::optional<NtfsClaim> current;
    WalkExtent(
        extent, state.Volume.NtfsClusterCount, [&](int64_t first, int64_t count, bool sparse) {
          if (sparse)
            return;
          // Adjacent pieces are merged into one claim, even across runs. Visits of (100, 5) and
          // then (105, 3) give one claim at 100 with 8 clusters. The count is narrowed to int32_t.
          if (current && first == current->FirstCluster + current->ClusterCount) {
            current->ClusterCount += static_cast<int32_t>(count);
            return;
          }
          if (current)
            state.Claims.Append(*current);
          current = NtfsClaim{first, static_cast<int32_t>(count), entry.RecordNo, entry.Created};
        });
    if (current)
      state.Claims.Append(*current);
  }
}

// Size and free-cluster share of a record with $STANDARD_INFORMATION. Clusters below the data
// size that no extent maps (an attribute list that lost entries) count as lost.
void RateFirstPass(NtfsScanState& state, const std::vector<uint8_t>& record, FileInfo& entry) {
  // These defaults are what every early return below leaves: size 0 and overwritten.
  entry.Size = 0;
  entry.NonResident = false;
  entry.Status = kStatusOverwritten;
  const DataExtents data = CollectDataExtents(state.Volume, record, entry.RecordNo, false);
  if (data.Extents.empty())
    return;
  // Resident data lives inside the record itself, so it is rated excellent and claims no clusters.
  if (!data.Extents.front().NonResident()) {
    entry.Size = data.Extents.front().ValueLength();
    entry.Status = kStatusExcellent;
    return;
  }
  entry.Size = data.DataSize();
  // A run past the volume's end claims nothing: a newer damaged record would otherwise take the
  // clusters of every intact file after its first cluster.
  if (!RunsInsideVolume(state, data))
    return;
  ClusterTally tally;
  for (const NtfsAttribute& extent : data.Extents)
    CountFreeClusters(state, extent, tally);
  // Unmapped clusters add to the total but never to the free count. With 8 free of 10 mapped
  // clusters plus 10 unmapped, the rating is 8 * 100 / 20 = 40.
  tally.total += data.UnmappedClusters(state.Volume.ClusterBytes());
  if (tally.total == 0)
    return;
  entry.Status = static_cast<int8_t>(tally.free * 100 / tally.total);
  // When no cluster is free, NonResident stays false, so AnalyzeNtfsClaims skips the entry and it
  // appends no claims.
  if (entry.Status < 1)
    return;
  entry.NonResident = true;
  AppendClaims(state, record, entry);
}

}  // namespace

DateTime NtfsTimeToDateTime(uint64_t ntfs_time) {
  // 0 is a time the record never held (1601-01-01 would be shown and stamped instead).
  if (ntfs_time == 0)
    return kNoDate;
  // Integer division drops fractions of a second. For example, kUnixEpochInNtfsTime + 864000000000
  // gives 86400 seconds, which is day 25570.0.
  const int64_t seconds =
      (static_cast<int64_t>(ntfs_time) - kUnixEpochInNtfsTime) / kNtfsTicksPerSecond;
  return UtcToLocal(static_cast<double>(seconds) / kSecondsPerDay + kUnixEpochDays);
}

void WalkMft(NtfsScanState& state) {
  // The recycle cache is reset at the start and on every exit, so nothing carries over from one
  // scan to the next.
  ResetRecycleCache();
  NtfsVolume& volume = state.Volume;
  if (!volume.LoadMftBitmap()) {
    Log(state, text::kMftBitmapError);
    ResetRecycleCache();
    return;
  }
  // The record count comes from the MFT bitmap loaded just before, and it bounds the loop.
  volume.SetMftRecordCount();
  if (!volume.LoadVolumeBitmap()) {
    Log(state, text::kCannotReadVolumeBitmap);
    ResetRecycleCache();
    return;
  }
  ReportProgress(state.Scan, 0);

  const uint32_t count = volume.MftRecordCount;
  std::vector<uint8_t> record;
  for (uint32_t d = 0; d < count; ++d) {
    if (d % kProgressStep == 0)
      ReportProgress(state.Scan,
                     static_cast<int32_t>(std::min<uint64_t>(uint64_t{d} * 100 / count, 100)));
    if (StopRequested)
      break;
    const auto number = static_cast<int32_t>(d);
    if (!volume.ReadMftRecord(number, record, true))
      continue;
    const uint16_t flags = MftRecordFlags(record);
    // Records the MFT bitmap marks allocated, records flagged in use, and directories are all
    // skipped. Only deleted files go on.
    if (volume.MftRecordAllocated(d) || (flags & kMftRecordInUse) != 0 ||
        (flags & kMftRecordIsDirectory) != 0)
      continue;
    std::optional<NtfsFileName> file_name = ChooseFileName(record);
    if (!file_name)
      continue;
    const std::string name = WideToAnsi(file_name->Name);
    if (IsBlank(name))
      continue;

    bool in_recycle_bin = false;
    // Resolving the path can add folders, including "Deleted <n>" folders, to state.Drive's folder
    // table.
    const NtfsFolderPlace place = NtfsFolderPath(file_name->ParentRecord, file_name->ParentSequence,
                                                 in_recycle_bin, volume, state.Drive);
    const std::string& path = place.Path;
    if (!PassesFolderFilter(path))
      continue;

    // Every path below either commits this entry or continues without committing it.
    FileInfo& entry = Catalogue.Prepare();
    entry.DriveIndex = static_cast<int8_t>(CurrentDrive);
    entry.DriveLetter = state.Drive.Letter;
    entry.Kind = state.Drive.FsType;
    entry.RecordNo = number;
    entry.Status = kStatusUnknown;
    entry.Name = PoolName(name);
    entry.Path = PoolPath(path);
    entry.ParentId = place.FolderId;
    entry.MetaCluster = 0;
    entry.MetaOffset = 0;
    entry.SweepSector = -1;
    entry.Exists = false;  // passed over above when allocated or in use
    entry.Encrypted = false;
    entry.Checked = 0;

    std::optional<NtfsAttribute> standard = FindAttribute(record, kAttrStandardInformation, 0);
    // When $STANDARD_INFORMATION is missing, times stays empty and is never read, because the
    // branch below returns first.
    std::span<const uint8_t> times =
        standard ? standard->ResidentValue() : std::span<const uint8_t>{};
    if (!standard) {
      // A record without $STANDARD_INFORMATION is stamped with the current time and committed as
      // overwritten, whatever the zf setting.
      entry.Created = entry.Modified = NowDateTime();
      entry.Size = 0;
      entry.NonResident = false;
      entry.Status = kStatusOverwritten;
      Catalogue.Commit();
      continue;
    }
    entry.Created = NtfsTimeToDateTime(platform::ReadLe64(times, kStandardCreated));
    entry.Modified = NtfsTimeToDateTime(platform::ReadLe64(times, kStandardModified));
    RateFirstPass(state, record, entry);
    // An EFS-encrypted file's clusters hold ciphertext: however intact, it is not restorable
    // here as it stands.
    if (times.size() >= kStandardFileAttributes + sizeof(uint32_t) &&
        (platform::ReadLe32(times, kStandardFileAttributes) & kFileAttributeEncrypted) != 0) {
      entry.Encrypted = true;
      entry.Status = kStatusEncrypted;
    }
    // A zero-size entry is kept only when the zf setting is on.
    if (Settings.zf || entry.Size != 0) {
      Catalogue.Commit();
    }
  }
  ResetRecycleCache();
}

void AnalyzeNtfsClaims(int32_t first, int32_t end, NtfsScanState& state) {
  Log(state, text::kAnalyzing);
  NtfsVolume& volume = state.Volume;
  if (!volume.LoadVolumeBitmap())
    return;
  // The claims are sorted before the ClusterOwnedBy lookups below.
  state.Claims.Sort();
  // With cft on, an intact picture file must still start as a picture: 32 clusters of it are
  // handed to the previewers' probes.
  std::vector<uint8_t> header;
  if (Settings.cft)
    header.resize(static_cast<size_t>(kHeaderCheckClusters * volume.ClusterBytes()));

  std::vector<uint8_t> record;
  for (int32_t i = first; i < end; ++i) {
    // Progress is measured within [first, end). The division is only reached when i < end, so end
    // - first is at least 1.
    if (i % kProgressStep == 0)
      ReportProgress(state.Scan, static_cast<int32_t>(std::min<int64_t>(
                                     int64_t{i - first} * 100 / (end - first), 100)));
    if (StopRequested)
      break;
    FileInfo& entry = Catalogue[i];
    // Only entries the first pass gave some free clusters reach this point. Encrypted entries keep
    // their encrypted status.
    if (!entry.NonResident || entry.Encrypted)
      continue;
    if (entry.Size == 0) {
      entry.Status = kStatusExcellent;
      continue;
    }
    // A record that can no longer be read is rated overwritten.
    if (!volume.ReadMftRecord(entry.RecordNo, record, true)) {
      entry.Status = kStatusOverwritten;
      continue;
    }
    int64_t good = 0;
    const DataExtents data = CollectDataExtents(volume, record, entry.RecordNo, true);
    if (!RunsInsideVolume(state, data)) {
      entry.Status = kStatusOverwritten;
      continue;
    }
    int64_t total = data.UnmappedClusters(volume.ClusterBytes());
    for (const NtfsAttribute& extent : data.Extents) {
      WalkExtent(extent, volume.NtfsClusterCount,
                 [&](int64_t first_cluster, int64_t count, bool sparse) {
                   // A sparse first visit passes cluster 0, which leaves MetaCluster unset.
                   // MetaCluster therefore takes the first cluster of the first non-sparse run.
                   if (entry.MetaCluster == 0)
                     entry.MetaCluster = first_cluster;
                   if (sparse)
                     return;
                   total += count;
                   for (int64_t c = first_cluster; c < first_cluster + count; ++c) {
                     // A cluster counts as good only if the volume bitmap shows it free and the
                     // claims give it to this record.
                     if (!ClusterInUse(volume.VolumeBitmap, c) &&
                         state.Claims.ClusterOwnedBy(entry.RecordNo, c))
                       ++good;
                   }
                 });
    }
    // For example, 30 good clusters out of 40 give 75. A total of 0 gives overwritten.
    entry.Status = total > 0 ? static_cast<int8_t>(good * 100 / total) : kStatusOverwritten;
    if (entry.Status == kStatusExcellent && Settings.cft && entry.MetaCluster > 0 &&
        IsCheckedPictureExtension(entry.Name.view())) {
      // Only the bytes actually read are passed to the probes, so a short read is judged on what
      // arrived.
      const uint64_t read = volume.ReadClusters(kHeaderCheckClusters, header, entry.MetaCluster);
      if (!IsPreviewableData(header.data(), read, UpperExtension(entry.Name.view())))
        entry.Status = kStatusOverwritten;
    }
  }
}

int32_t ScanNtfsVolumeWith(TScanThread* scan, const DeviceOpener& opener) {
  // An out-of-range CurrentDrive returns 0 without opening anything.
  if (CurrentDrive < 0 || CurrentDrive >= static_cast<int32_t>(Drives.size()))
    return 0;
  DriveInfo& drive = Drives[CurrentDrive];
  // A drive that only the sweep can reach goes to the sweep fallback unless an opener supplies the
  // bytes.
  if (OnlyReachableBySweep(drive) && !opener)
    return RunSweepFallback(scan, kSweepNtfs);

  NtfsVolume volume(std::string(1, drive.Letter), opener, scan);
  volume.MftWindowDisabled = false;
  const NtfsOpenResult opened = volume.OpenNtfsVolume(true);
  if (opened == NtfsOpenResult::ReaderFailed || opened == NtfsOpenResult::NotNtfs) {
    DriveRefusalText = volume.RefusalText;
    return 0;
  }
  if (opened == NtfsOpenResult::CannotLoadMft) {
    // When the MFT cannot be loaded, an error is logged and no records are walked, but the call
    // still returns 1.
    LogLine(UiText(text::kCannotLoadMft), kDialogError, true);
  } else {
    volume.VolumeBitmap.assign(static_cast<size_t>(2 * volume.BytesPerSector()), 0);
    NtfsScanState state{volume, drive, scan, {}};
    // Recording the count before the walk limits the second pass to entries this scan added.
    const int32_t first_new = CatalogueCount;
    WalkMft(state);
    ReportProgress(scan, 0);
    AnalyzeNtfsClaims(first_new, CatalogueCount, state);
    ReportProgress(scan, 0);
    state.Claims.Clear();
    volume.VolumeBitmap.clear();
    // Both the claims and the bitmap are released after the second pass, and shrink_to_fit also
    // returns the bitmap's memory.
    volume.VolumeBitmap.shrink_to_fit();
  }
  volume.Close();
  // The return is 1 for every volume that opened, and 0 only for an out-of-range drive or a
  // refused volume.
  return 1;
}

int32_t ScanNtfsVolume(TScanThread* scan) {
  return ScanNtfsVolumeWith(scan, {});
}

}  // namespace kestory

#include "sweep/swept_ntfs_volumes.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

#include "catalogue/file_info.h"
#include "disk/boot_sector.h"
#include "disk/drive_info.h"
#include "ntfs/data_runs.h"
#include "ntfs/mft_record.h"
#include "ntfs/ntfs_attribute.h"
#include "ntfs/ntfs_boot_sector.h"
#include "platform/little_endian.h"
#include "sweep/sweep_geometry_detection.h"
#include "sweep/swept_ntfs_device.h"
#include "sweep/swept_ntfs_record.h"

namespace kestory {
namespace {

constexpr int64_t kSmallestCluster = 256;
constexpr int64_t kLargestCluster = int64_t{2} << 20;
// An MFT in more pieces than this is taken as far as these reach.
constexpr size_t kMostMftRuns = 4096;
// At most this many volumes are kept, and this many "$MFT" records weighed, per sweep.
constexpr size_t kMostVolumes = 256;
constexpr int32_t kMostProbes = 4096;
// Volumes are told apart by a key in the folder ids: the record number plus key x stride.
constexpr int32_t kKeyStride = int32_t{1} << 26;
constexpr int32_t kHighestKey = std::numeric_limits<int32_t>::max() / kKeyStride - 1;
// Record numbers up to this one are the root and the system records, the same in every volume.
constexpr int32_t kHighestSharedId = 24;
// $MFTMirr holds at least the first four records.
constexpr int64_t kLeastMirrorRecords = 4;
// The first record that only the MFT holds is looked for among the system records.
constexpr int64_t kHighestSystemRecord = 15;

bool IsPowerOfTwo(int64_t value) {
  return value > 0 && (value & (value - 1)) == 0;
}

// What a record 0 says of its volume.
struct MftFacts {
  int64_t cluster_bytes = 0;
  int64_t mft_cluster = 0;
  std::vector<SweptMftRun> runs;
};

std::optional<MftFacts> ReadMftFacts(std::span<const uint8_t> record) {
  const std::optional<NtfsAttribute> data = FirstSweptAttribute(record, kAttrData, true);
  if (!data || !data->NonResident() || data->FirstVcn() != 0 || data->LastVcn() < 0 ||
      data->LastVcn() >= std::numeric_limits<int64_t>::max() / kLargestCluster)
    return std::nullopt;
  const int64_t clusters = data->LastVcn() + 1;
  const int64_t allocated = data->AllocatedSize();
  if (allocated <= 0 || allocated % clusters != 0)
    return std::nullopt;
  MftFacts facts;
  facts.cluster_bytes = allocated / clusters;
  if (!IsPowerOfTwo(facts.cluster_bytes) || facts.cluster_bytes < kSmallestCluster ||
      facts.cluster_bytes > kLargestCluster)
    return std::nullopt;
  RunListReader reader(data->RunList(), 0);
  DataRun run;
  while (facts.runs.size() < kMostMftRuns && reader.Next(run)) {
    if (run.Sparse)
      continue;
    facts.runs.push_back({run.FirstVcn, run.Cluster, run.Length});
  }
  if (facts.runs.empty() || facts.runs.front().Vcn != 0)
    return std::nullopt;
  facts.mft_cluster = facts.runs.front().Cluster;
  return facts;
}

// The record at a device byte offset, fix-ups applied, when it is a base or extension record
// with that number.
bool ReadRecordNumbered(int64_t position, int64_t number, std::vector<uint8_t>& record) {
  if (position < 0)
    return false;
  const auto bytes = static_cast<int64_t>(record.size());
  return ReadSweptNtfsBytes(record.data(), record.size(), position) == bytes &&
         PrepareSweptRecord(record) &&
         platform::ReadLe32(record, kSweptRecordNumber) == static_cast<uint32_t>(number);
}

// True when a record 0 named "$MFT" that places the MFT at the same cluster lies there.
bool MftRecordAt(int64_t position, const MftFacts& facts, std::vector<uint8_t>& record) {
  if (!ReadRecordNumbered(position, 0, record))
    return false;
  const std::optional<SweptFileName> name = ChooseSweptFileName(record);
  if (!name || name->Name != u"$MFT")
    return false;
  const std::optional<MftFacts> there = ReadMftFacts(record);
  return there && there->mft_cluster == facts.mft_cluster &&
         there->cluster_bytes == facts.cluster_bytes;
}

// The first cluster and the size of $MFTMirr, from record 1 next to a record 0.
struct MirrorFacts {
  int64_t cluster = 0;
  int64_t bytes = 0;
};

std::optional<MirrorFacts> ReadMirrorFacts(int64_t position, std::vector<uint8_t>& record) {
  if (!ReadRecordNumbered(position, 1, record) ||
      platform::ReadLe64(record, kMftBaseReference) != 0)
    return std::nullopt;
  const std::optional<NtfsAttribute> data = FirstSweptAttribute(record, kAttrData, true);
  if (!data || !data->NonResident() || data->FirstVcn() != 0)
    return std::nullopt;
  RunListReader reader(data->RunList(), 0);
  DataRun run;
  if (!reader.Next(run) || run.Sparse || run.Cluster <= 0)
    return std::nullopt;
  return MirrorFacts{run.Cluster, data->DataSize()};
}

// The clusters of an NTFS boot sector at start that names the same $MFT cluster and cluster
// size; 0 when there is none.
int64_t MatchingBootClusters(int64_t start, const MftFacts& facts) {
  std::vector<uint8_t> sector(kBootSectorBytes);
  if (start < 0 ||
      ReadSweptNtfsBytes(sector.data(), sector.size(), start) !=
          static_cast<int64_t>(sector.size()) ||
      !NtfsLikeBootSector(sector) || !HasNtfsOemName(sector))
    return 0;
  const int64_t per_cluster = SectorsPerClusterOf(sector);
  const int64_t sector_bytes = platform::ReadLe16(sector, kBootBytesPerSector);
  if (per_cluster * sector_bytes != facts.cluster_bytes ||
      static_cast<int64_t>(platform::ReadLe64(sector, kNtfsMftCluster)) != facts.mft_cluster)
    return 0;
  const auto total = static_cast<int64_t>(
      std::min<uint64_t>(platform::ReadLe64(sector, kBootNtfsTotalSectors),
                         static_cast<uint64_t>(std::numeric_limits<int64_t>::max())));
  return std::max<int64_t>(1, total / per_cluster);
}

// True when the volume starting at start has its MFT where record 0 says (with the first record
// that the mirror does not hold) and, when record 1 was read, the mirror's record 0 where it says.
bool StructuresAgree(int64_t start, const MftFacts& facts, const std::optional<MirrorFacts>& mirror,
                     int64_t record_bytes) {
  std::vector<uint8_t> record(static_cast<size_t>(record_bytes));
  const int64_t mft = start + facts.mft_cluster * facts.cluster_bytes;
  if (!MftRecordAt(mft, facts, record))
    return false;
  int64_t first_own = kLeastMirrorRecords;
  if (mirror)
    first_own = std::max(first_own, mirror->bytes / record_bytes);
  if (first_own > kHighestSystemRecord ||
      !ReadRecordNumbered(mft + first_own * record_bytes, first_own, record))
    return false;
  return !mirror || MftRecordAt(start + mirror->cluster * facts.cluster_bytes, facts, record);
}

// The starts a sighting allows: the record met is the MFT's own or the mirror's copy.
std::vector<int64_t> PossibleStarts(const SweptNtfsVolume& volume) {
  std::vector<int64_t> starts;
  for (const int64_t cluster : {volume.MftCluster, volume.MirrorCluster}) {
    const int64_t start = volume.SightedAt - cluster * volume.ClusterBytes;
    if (cluster > 0 && start >= 0 && std::find(starts.begin(), starts.end(), start) == starts.end())
      starts.push_back(start);
  }
  return starts;
}

// Takes the first of the starts that the volume's boot sector or its MFT and mirror confirm.
void Settle(SweptNtfsVolume& volume, const std::vector<int64_t>& starts, const MftFacts& facts,
            const std::optional<MirrorFacts>& mirror, int64_t record_bytes) {
  for (const int64_t start : starts) {
    const int64_t boot_clusters = MatchingBootClusters(start, facts);
    if (boot_clusters > 0 || StructuresAgree(start, facts, mirror, record_bytes)) {
      volume.Start = start;
      volume.ClusterTotal = boot_clusters;
      return;
    }
  }
}

}  // namespace

void NoteSweptMftRecord(std::span<const uint8_t> record, int64_t position, DriveInfo& drive) {
  SweepGeometry& geometry = drive.Sweep;
  if (position < 0 || geometry.NtfsVolumes.size() >= kMostVolumes ||
      geometry.NtfsVolumeProbes >= kMostProbes)
    return;
  for (const SweptNtfsVolume& known : geometry.NtfsVolumes) {
    if (known.SightedAt == position)
      return;  // the same place met again (a stretch the sweep read twice)
  }
  std::optional<MftFacts> facts = ReadMftFacts(record);
  if (!facts)
    return;
  ++geometry.NtfsVolumeProbes;
  const auto record_bytes = static_cast<int64_t>(record.size());
  std::vector<uint8_t> scratch(record.size());
  const std::optional<MirrorFacts> mirror = ReadMirrorFacts(position + record_bytes, scratch);

  SweptNtfsVolume sighting;
  sighting.SightedAt = position;
  sighting.ClusterBytes = facts->cluster_bytes;
  sighting.MftCluster = facts->mft_cluster;
  sighting.MirrorCluster = mirror ? mirror->cluster : 0;
  const std::vector<int64_t> candidates = PossibleStarts(sighting);

  Settle(sighting, candidates, *facts, mirror, record_bytes);

  std::vector<SweptNtfsVolume>& volumes = geometry.NtfsVolumes;
  // A volume met before, through its MFT or its mirror: the two places agree on one start.
  for (SweptNtfsVolume& known : volumes) {
    if (known.ClusterBytes != sighting.ClusterBytes || known.MftCluster != sighting.MftCluster)
      continue;
    const std::vector<int64_t> known_starts = PossibleStarts(known);
    const auto allows = [](const std::vector<int64_t>& starts, int64_t start) {
      return std::find(starts.begin(), starts.end(), start) != starts.end();
    };
    bool same = false;
    if (known.Start >= 0)
      same = sighting.Start >= 0 ? sighting.Start == known.Start : allows(candidates, known.Start);
    else if (sighting.Start >= 0)
      same = allows(known_starts, sighting.Start);
    else
      same = std::find_first_of(candidates.begin(), candidates.end(), known_starts.begin(),
                                known_starts.end()) != candidates.end();
    if (!same)
      continue;
    if (known.Start < 0 && sighting.Start >= 0) {
      known.Start = sighting.Start;
      known.ClusterTotal = sighting.ClusterTotal;
    }
    return;
  }
  sighting.MftRuns = std::move(facts->runs);
  volumes.push_back(std::move(sighting));
}

int32_t SweptNtfsVolumeAt(const SweepGeometry& geometry, int64_t position, int64_t number,
                          int64_t record_bytes) {
  if (number < 0 || record_bytes <= 0)
    return -1;
  const std::vector<SweptNtfsVolume>& volumes = geometry.NtfsVolumes;
  // The sweep meets an MFT's records one after the other: the run that held the last one is
  // asked first.
  thread_local size_t last_volume = 0;
  thread_local size_t last_run = 0;
  const auto holds = [&](size_t v, size_t r) {
    const SweptNtfsVolume& volume = volumes[v];
    const int64_t cluster_bytes = volume.ClusterBytes;
    // Unsettled, the record met is taken as the MFT's own.
    const int64_t start =
        volume.Start >= 0 ? volume.Start : volume.SightedAt - volume.MftCluster * cluster_bytes;
    const SweptMftRun& run = volume.MftRuns[r];
    const int64_t run_start = start + run.Cluster * cluster_bytes;
    if (position < run_start || position - run_start >= run.Clusters * cluster_bytes)
      return false;
    return run.Vcn * cluster_bytes + (position - run_start) == number * record_bytes;
  };
  if (last_volume < volumes.size() && last_run < volumes[last_volume].MftRuns.size() &&
      holds(last_volume, last_run))
    return static_cast<int32_t>(last_volume);
  for (size_t v = 0; v < volumes.size(); ++v) {
    for (size_t r = 0; r < volumes[v].MftRuns.size(); ++r) {
      if (holds(v, r)) {
        last_volume = v;
        last_run = r;
        return static_cast<int32_t>(v);
      }
    }
  }
  return -1;
}

namespace {

// The device byte offset of a swept entry's record: the one of its sector's records that a known
// volume's MFT holds, else the sector's start.
int64_t EntryRecordPosition(const DriveInfo& drive, const FileInfo& entry) {
  const SweepGeometry& geometry = drive.Sweep;
  const auto record_bytes = static_cast<int64_t>(SweptRecordBytes(geometry));
  const int64_t sector_bytes = geometry.SectorBytes;
  const int64_t sector_start = drive.StartOffset + entry.SweepSector * sector_bytes;
  const int64_t records_in_sector = std::max<int64_t>(1, sector_bytes / record_bytes);
  for (int64_t k = 0; k < records_in_sector; ++k) {
    const int64_t position = sector_start + k * record_bytes;
    if (SweptNtfsVolumeAt(geometry, position, entry.RecordNo, record_bytes) >= 0)
      return position;
  }
  return sector_start;
}

}  // namespace

int32_t SweptEntryVolume(const DriveInfo& drive, const FileInfo& entry) {
  if (entry.SweepSector < 0 || drive.Sweep.NtfsVolumes.empty())
    return -1;
  return SweptNtfsVolumeAt(drive.Sweep, EntryRecordPosition(drive, entry), entry.RecordNo,
                           static_cast<int64_t>(SweptRecordBytes(drive.Sweep)));
}

SweptDataPlace SweptEntryDataPlace(const DriveInfo& drive, const FileInfo& entry) {
  if (entry.SweepSector < 0)
    return {};
  return SweptDataPlaceOf(drive, EntryRecordPosition(drive, entry), entry.RecordNo,
                          static_cast<int64_t>(SweptRecordBytes(drive.Sweep)));
}

int32_t SweptNtfsVolumeKey(int32_t volume_index) {
  return std::clamp(volume_index, 0, kHighestKey);
}

int32_t KeyedSweptFolderId(int32_t folder_id, int32_t key) {
  if (key <= 0 || folder_id <= kHighestSharedId || folder_id >= kKeyStride)
    return folder_id;
  return folder_id + std::min(key, kHighestKey) * kKeyStride;
}

int32_t UnkeyedSweptFolderId(int32_t folder_id) {
  return folder_id > kHighestSharedId ? folder_id % kKeyStride : folder_id;
}

SweptDataPlace SweptDataPlaceOf(const DriveInfo& drive, int64_t position, int64_t number,
                                int64_t record_bytes) {
  const SweepGeometry& geometry = drive.Sweep;
  SweptDataPlace place;
  const int32_t index = SweptNtfsVolumeAt(geometry, position, number, record_bytes);
  if (index < 0) {
    if (!geometry.NtfsBootFound)
      return place;
    place.Known = true;
    place.Start = drive.StartOffset;
    place.SectorsPerCluster = geometry.NtfsSectorsPerCluster;
    place.Sectors = geometry.TotalSectors;
    return place;
  }
  const SweptNtfsVolume& volume = geometry.NtfsVolumes[static_cast<size_t>(index)];
  const int64_t sector_bytes = geometry.SectorBytes;
  if (volume.Start < 0 || sector_bytes <= 0 || volume.ClusterBytes % sector_bytes != 0)
    return place;
  place.Known = true;
  place.Start = volume.Start;
  place.SectorsPerCluster = static_cast<uint32_t>(volume.ClusterBytes / sector_bytes);
  // Without its boot sector the volume reaches at most to the end of the area.
  const int64_t area_end = drive.StartOffset + geometry.TotalSectors * sector_bytes;
  place.Sectors = std::max<int64_t>(0, (area_end - volume.Start) / sector_bytes);
  if (volume.ClusterTotal > 0 &&
      volume.ClusterTotal <= std::numeric_limits<int64_t>::max() / volume.ClusterBytes)
    place.Sectors = volume.ClusterTotal * (volume.ClusterBytes / sector_bytes);
  return place;
}

}  // namespace kestory

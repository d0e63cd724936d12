// The DeepScan and RawScan engine: the whole volume (or disk area) read chunk by chunk, the
// detectors run over every chunk, then the folder tree and the per-entry finishing.
#include "sweep/sweep_volume.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "app/settings.h"
#include "app/text_ids.h"
#include "app/texts.h"
#include "catalogue/catalogue.h"
#include "catalogue/drive_folders.h"
#include "catalogue/scan_session.h"
#include "disk/drive_info.h"
#include "sweep/fat_copy_cache.h"
#include "sweep/fat_data_start.h"
#include "sweep/fat_slot_detector.h"
#include "sweep/fat_tree_walk.h"
#include "sweep/ntfs_record_detector.h"
#include "sweep/sweep_chunk_detector.h"
#include "sweep/sweep_context.h"
#include "sweep/sweep_device.h"
#include "sweep/sweep_geometry_detection.h"
#include "sweep/sweep_reader.h"
#include "sweep/sweep_record_zones.h"
#include "sweep/sweep_tuning.h"
#include "sweep/swept_fat_folders.h"
#include "sweep/swept_fat_overlaps.h"
#include "sweep/swept_header_check.h"
#include "sweep/swept_ntfs_entry.h"
#include "sweep/swept_ntfs_folders.h"
#include "sweep/unreadable_log.h"

namespace kestory {
namespace {

constexpr DateTime kSweepDateFloor = 36526.0;  // 2000-01-01 00:00:00
constexpr size_t kSeenRecordsAtStart = 1'000'000;
// Swept FAT entries are numbered above the MFT record numbers, and at least above the system
// records.
constexpr int32_t kLowestRecordBase = 24;
// The finishing pass lets a window-less caller's messages through every so many entries.
constexpr int32_t kFinishMessageInterval = 50;
// With this many allocation-table sectors at the volume's start, chunks there never count as
// empty.
constexpr int64_t kTableSectorsFactor = 4;

SweepChunkDetector& ReplacedDetector() {
  static SweepChunkDetector detector;
  return detector;
}

std::string RootPath(char letter) {
  return std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(letter)))) +
         ":\\";
}

// Closes SweepDevice however the sweep ends.
class SweepDeviceScope {
 public:
  SweepDeviceScope() = default;
  ~SweepDeviceScope() { CloseSweepDevice(); }
  SweepDeviceScope(const SweepDeviceScope&) = delete;
  SweepDeviceScope& operator=(const SweepDeviceScope&) = delete;
};

// The sweep proper: reads stretches through the read-ahead and hands them to the detector in
// chunks of 128 sectors. With a tuning that jumps, a long run of chunks without records makes it
// jump over stretches, but never into the zones the volume's structures say hold records, and the
// first chunk with records after jumps has every stretch jumped since the last records read after
// all.
class ChunkSweep {
 public:
  ChunkSweep(SweepContext& context, platform::ByteSource& source, SweepChunkDetector detector,
             int64_t fat_data_start)
      : context_(context),
        geometry_(context.Drive->Sweep),
        detector_(std::move(detector)),
        source_(source),
        reader_(source, context.Drive->StartOffset, geometry_.SectorBytes, geometry_.TotalSectors,
                [] { return StopRequested.load(); }),
        unreadable_(context.Scan),
        zones_(geometry_.TotalSectors),
        fat_data_start_(fat_data_start),
        area_first_sector_(
            geometry_.SectorBytes > 0 ? context.Drive->StartOffset / geometry_.SectorBytes : 0) {}

  RecordZones& Zones() { return zones_; }

  void Run(const SweepTuning& tuning) {
    const int64_t total = geometry_.TotalSectors;
    const int64_t jump = tuning.JumpSectors();
    jumps_ = jump > 0;
    const int64_t table_sectors = kTableSectorsFactor * int64_t{geometry_.FatSize};
    int64_t empty_chunks = 0;
    int32_t shown_percent = 0;
    int64_t s = 0;
    while (s < total && !StopRequested) {
      const int64_t n = std::min(kSweepChunkSectors, total - s);
      bool found = false;
      if (!DetectStretch(s, n, &found))
        break;
      if (found) {
        if (!RereadJumped())
          break;
        empty_chunks = 0;
      } else if (jump > 0 && total - s > jump) {
        if (s > table_sectors && !zones_.Touches(s, n)) {
          ++empty_chunks;
          if (empty_chunks > tuning.EmptyChunkLimit) {
            // The jump stops short of the next zone; the zone's chunks are read. A volume whose
            // boot sector lies in the stretch (its table entry gone) adds its own zones first.
            const int64_t next = s + n;
            const int64_t reach = std::min(next + jump, zones_.NextZoneSector(next));
            ProbeBootSectors(next, reach);
            const int64_t target = std::min(reach, zones_.NextZoneSector(next));
            if (target > next) {
              jumped_.push_back({next, target - next});
              s = target - n;
            }
          }
        } else {
          empty_chunks = 0;
        }
      }
      s += n;
      const auto percent = static_cast<int32_t>(std::min<int64_t>(s, total) * 100 / total);
      if (percent != shown_percent) {
        shown_percent = percent;
        ReportProgress(context_.Scan, percent);
      }
    }
    // A directory that goes on past what was read may go on in what was jumped over.
    if (!StopRequested && open_directories_.AnyOpen())
      RereadJumped();
    unreadable_.Flush();
  }

 private:
  struct Stretch {
    int64_t first;
    int64_t count;
  };

  // Reads the sectors of first .. end - 1 where a partition would begin and adds the zones of
  // the boot sectors among them.
  void ProbeBootSectors(int64_t first, int64_t end) {
    const uint32_t sector_bytes = geometry_.SectorBytes;
    if (sector_bytes == 0)
      return;
    std::vector<uint8_t> sector(std::max<size_t>(sector_bytes, 512));
    for (int64_t at = NextVolumeBoundary(first, area_first_sector_, sector_bytes); at < end;
         at = NextVolumeBoundary(at + 1, area_first_sector_, sector_bytes)) {
      const auto position =
          static_cast<uint64_t>(context_.Drive->StartOffset + at * int64_t{sector_bytes});
      if (source_.ReadAt(sector.data(), sector.size(), position) ==
          static_cast<int64_t>(sector.size()))
        NoteChunkBootSectors(sector, at, sector_bytes, zones_);
    }
  }

  // The stretches jumped since the last chunk with records, read after all; false when the sweep
  // must end.
  bool RereadJumped() {
    std::vector<Stretch> jumped;
    jumped.swap(jumped_);
    for (const Stretch& stretch : jumped) {
      if (!DetectStretch(stretch.first, stretch.count, nullptr))
        return false;
    }
    return true;
  }

  // Runs the detector over sectors first .. first + count - 1; false when the sweep must end.
  // found (when given) is set when a chunk added to the catalogue or holds records.
  bool DetectStretch(int64_t first, int64_t count, bool* found) {
    const bool ntfs = context_.Mode != kSweepFat;
    const bool fat = context_.Mode != kSweepNtfs;
    for (int64_t chunk_first = first; chunk_first < first + count;
         chunk_first += kSweepChunkSectors) {
      if (StopRequested)
        return false;
      const int64_t n = std::min(kSweepChunkSectors, first + count - chunk_first);
      SweptChunk chunk = reader_.Fetch(chunk_first, n);
      if (chunk.stopped)
        return false;
      if (chunk.device_lost) {
        unreadable_.Flush();
        ReportLog(context_.Scan,
                  UiText(text::kReadError) + " " + platform::SystemErrorText(chunk.lost_error));
        return false;
      }
      unreadable_.ChunkStarts(chunk_first);
      for (const UnreadableSectors& range : chunk.unreadable)
        unreadable_.Add(range);
      context_.ChunkSector = chunk_first;
      const int32_t entries_before = CatalogueCount;
      detector_(chunk.bytes, context_);
      // Where records lie matters only to a sweep that jumps.
      bool records = false;
      if (jumps_) {
        NoteChunkBootSectors(chunk.bytes, chunk_first, geometry_.SectorBytes, zones_);
        records = NoteChunkRecords(chunk.bytes, chunk_first, geometry_, fat_data_start_, ntfs, fat,
                                   zones_);
        if (fat)
          open_directories_.Note(chunk.bytes, chunk_first, geometry_, fat_data_start_);
      }
      if (found != nullptr && (records || CatalogueCount > entries_before))
        *found = true;
    }
    return true;
  }

  SweepContext& context_;
  SweepGeometry& geometry_;
  SweepChunkDetector detector_;
  platform::ByteSource& source_;
  SweepReader reader_;
  UnreadableLog unreadable_;
  RecordZones zones_;
  OpenFatDirectories open_directories_;
  bool jumps_ = false;  // the tuning jumps: zones and open directories are kept
  const int64_t fat_data_start_;
  const int64_t area_first_sector_;  // the area's first sector on the device
  std::vector<Stretch> jumped_;
};

// Numbers, paths and statuses of what the sweep catalogued. An entry whose folder the folder
// filter excludes is taken out of the catalogue, as the engines never catalogue one.
void FinishSweptEntries(SweepContext& context) {
  const int32_t base = std::max(kLowestRecordBase, context.HighestRecordNo);
  const std::string root = RootPath(context.Drive->Letter);
  FrontEnd* front_end = context.Scan == nullptr ? CurrentFrontEnd() : nullptr;
  int32_t shown_percent = -1;
  const int32_t count = CatalogueCount;
  int32_t kept = context.FirstEntry;
  for (int32_t i = context.FirstEntry; i < count; ++i) {
    FileInfo& entry = Catalogue[i];
    bool keep = true;
    if (entry.Kind == SweptFatEntry) {
      const int64_t number = std::llabs(int64_t{entry.RecordNo}) + base;
      entry.RecordNo =
          static_cast<int32_t>(std::min<int64_t>(number, std::numeric_limits<int32_t>::max()));
      if (entry.ParentId == 0)
        entry.Path = PoolPath(root);
      keep = PassesFolderFilter(entry.Path.str());
      if (keep && Settings.cft)
        CheckSweptFatHeader(entry, *context.Drive, context.HeaderCheckBuffer);
    } else if (entry.Kind == SweptNtfsRecord) {
      keep = FinishSweptNtfsEntry(entry, context);
    }
    if (!keep) {
      ReleaseRecordData(entry);
    } else {
      if (kept != i) {
        FileInfo& place = Catalogue[kept];
        place = entry;
        // The record's owned data moved with it.
        entry.DataExtents = nullptr;
        entry.ClusterChain = nullptr;
      }
      ++kept;
    }
    if ((i - context.FirstEntry) % kFinishMessageInterval == 0) {
      if (front_end != nullptr)
        front_end->ProcessMessages();
      const auto percent = static_cast<int32_t>(int64_t{i} * 100 / count);
      if (percent != shown_percent) {
        shown_percent = percent;
        ReportProgress(context.Scan, percent);
      }
    }
  }
  CatalogueCount = kept;
}

}  // namespace

void ReplaceSweepChunkDetector(SweepChunkDetector detector) {
  ReplacedDetector() = std::move(detector);
}

SweepChunkDetector SweepChunkDetectorFor(int32_t mode) {
  if (ReplacedDetector())
    return ReplacedDetector();
  if (mode == kSweepFat)
    return DetectFatEntries;
  return DetectNtfsRecords;
}

int32_t SweepVolume(int32_t mode, TScanThread* scan) {
  ReportLog(scan, UiText(mode == kSweepRaw ? text::kUsingRawScan : text::kUsingDeepScan));
  if (CurrentDrive < 0 || CurrentDrive >= static_cast<int32_t>(Drives.size()))
    return 0;
  const int32_t drive_index = CurrentDrive;
  DetectSweepGeometry(drive_index);
  DriveInfo& drive = Drives[drive_index];
  SweepGeometry& geometry = drive.Sweep;
  SweepDeviceScope device_scope;
  if (!OpenSweepDevice(drive, SweepAccess::Sequential))
    return 0;
  const platform::ByteSource* device = SweepDeviceSource();
  if (device->SectorSize() == 0 || device->Size() == 0)
    return 0;
  // An image file that cannot tell its sector size keeps the one its boot sector stated.
  if (device->SectorSizeKnown() || geometry.SectorBytes == 0)
    geometry.SectorBytes = device->SectorSize();
  geometry.TotalSectors = std::max<int64_t>(0, geometry.TotalSectors);

  if (drive.FsType == kFsFat32 || geometry.FatBootFound)
    LoadFatCopyCache(drive);

  const auto started = std::chrono::steady_clock::now();
  SweepContext context;
  context.Scan = scan;
  context.Mode = mode;
  context.DriveIndex = drive_index;
  context.Drive = &drive;
  context.DateFloor = kSweepDateFloor;
  context.Now = LocalNow();
  context.FirstEntry = CatalogueCount;
  context.SeenRecords.assign(kSeenRecordsAtStart, false);
  geometry.ExtensionRecords.clear();
  geometry.MftSightings.clear();
  geometry.ClusterClaims.assign(static_cast<size_t>(std::max<int64_t>(0, geometry.FatClusterCount)),
                                false);
  ReportProgress(scan, 0);

  // Without a FAT32 tree, FatDataStart holds a mark that a volume label found by the sweep may
  // lower; an unlowered mark is taken back afterwards.
  const int64_t fat_data_start = geometry.FatDataStart;
  bool data_start_marked = false;
  if (mode == kSweepRaw || mode == kSweepFat) {
    const int32_t entries_before = CatalogueCount;
    WalkFat32Tree(context);
    if (CatalogueCount == entries_before) {
      geometry.FatDataStart = geometry.FatClusterCount;
      data_start_marked = true;
    }
  }

  // The device as it is now: the steps before may have read through it, never reopened it.
  platform::ByteSource* source = SweepDeviceSource();
  if (source != nullptr && geometry.SectorBytes > 0 && geometry.TotalSectors > 0) {
    const SweepTuning tuning = SweepTuningFor(Settings.tune);
    ChunkSweep sweep(context, *source, SweepChunkDetectorFor(mode), fat_data_start);
    // Only a sweep that may jump needs to know where records lie.
    if (tuning.JumpChunks > 0) {
      const auto device_bytes = static_cast<int64_t>(std::min<uint64_t>(
          source->Size(), static_cast<uint64_t>(std::numeric_limits<int64_t>::max())));
      const int64_t area_bytes = drive.EndOffset > drive.StartOffset
                                     ? std::min(drive.EndOffset, device_bytes) - drive.StartOffset
                                     : device_bytes - drive.StartOffset;
      AddBootRecordZones(*source, drive.StartOffset, area_bytes, geometry.SectorBytes,
                         sweep.Zones());
    }
    sweep.Run(tuning);
  }

  if (data_start_marked && geometry.FatDataStart == geometry.FatClusterCount)
    geometry.FatDataStart = fat_data_start;
  // The directory starts the sweep met tell the old layout better than defaults or a label.
  if (!geometry.FatBootFound)
    AdoptSightedFatDataArea(context.DirectorySightings, geometry);
  PlaceSweptFatEntries(context);
  RateOverlappingSweptFatEntries(context);
  geometry.FatBootFound = true;
  context.SeenRecords = {};

  ReportLog(scan, UiText(text::kBuildingVirtualFileSystem));
  AddMissingFolders(drive);
  ReportProgress(scan, 0);
  if (Settings.cft && SweepDeviceSource() != nullptr)
    SweepDeviceSource()->SetAccessHint(platform::AccessHint::Random);
  FinishSweptEntries(context);

  ReportProgress(scan, 100);
  ReportLog(scan, TotalScanTimeText(std::chrono::steady_clock::now() - started));
  return 1;
}

void RegisterSweepEngine() {
  RegisterEngine(EngineRole::Sweep, [](TScanThread* scan) { return SweepVolume(SweepMode, scan); });
}

}  // namespace kestory

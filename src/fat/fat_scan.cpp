/*
 * Scans the current FAT drive and records its deleted files in the catalogue. A FatVolume is
 * opened on the drive, then a FatDirectoryWalker walks the tree from the root and calls a ScanSink
 * for each entry. The sink counts live files to report progress, and it turns each deleted file
 * that passes the filters into a catalogue entry. EstimateFatFile rates each entry and gathers
 * cluster claims into the sink's Claims list. After the walk, AnalyzeFatClaims settles those
 * claims over the entries this scan added. The recycle-bin cache is reset on entry and reset again
 * when the scan ends.
 */
#include "fat/fat_scan.h"

#include <algorithm>
#include <cctype>

#include "app/settings.h"
#include "app/text_ids.h"
#include "app/texts.h"
#include "catalogue/catalogue.h"
#include "catalogue/categories.h"
#include "catalogue/drive_folders.h"
#include "disk/drive_info.h"
#include "fat/fat_claims.h"
#include "fat/fat_directory.h"
#include "fat/fat_folders.h"
#include "fat/fat_table.h"
#include "fat/fat_volume.h"
#include "preview/preview_registry.h"
#include "restore/recycle_bin.h"

namespace kestory {

namespace {

// The root folder's parent id.
constexpr int32_t kRootParentId = 4;
// Progress is reported whenever this many live files more have been seen.
constexpr int64_t kLiveFileProgressStep = 10;

// Does nothing when there is no current front end.
void ProcessFrontEndMessages() {
  if (FrontEnd* front_end = CurrentFrontEnd())
    front_end->ProcessMessages();
}

// Records what the walk finds in the catalogue.
class ScanSink : public FatWalkSink {
 public:
  // target_ is the drive's used bytes, the total that live file sizes are measured against: 1000
  // total and 200 free give a target of 800.
  ScanSink(FatVolume& volume, DriveInfo& drive, TScanThread* scan)
      : volume_(volume), drive_(drive), scan_(scan), target_(drive.TotalBytes - drive.FreeBytes) {}

  FatClaimList Claims;

  // Messages are pumped only when no scan thread drives the scan (scan_ is null), once before each
  // directory entry.
  void BeforeEntry() override {
    if (scan_ == nullptr)
      ProcessFrontEndMessages();
  }

  void LiveFile(const FatEntrySet& set) override {
    live_bytes_ += set.Size();
    ++live_files_;
    // Progress is reported on every 10th live file. With a target of 800 and 200 live bytes by
    // then, it reports 25. The value is capped at 100, and a target of 0 reports 0.
    if (live_files_ % kLiveFileProgressStep == 0 && live_bytes_ > 0) {
      const int64_t percent = target_ > 0 ? std::min<int64_t>(100, live_bytes_ * 100 / target_) : 0;
      ReportProgress(scan_, static_cast<int32_t>(percent));
    }
  }

  void DeletedFile(FatEntrySet& set, int32_t folder_id) override {
    MarkLostFirstCharacter(set, 2);
    // Deleted files of zero size are dropped unless Settings.zf is set.
    if (!Settings.zf && set.Size() == 0)
      return;
    const std::string path = FatFolderPath(folder_id, drive_);
    // The filter is applied to the folder path, before anything is written to the catalogue.
    if (!PassesFolderFilter(path))
      return;

    // position is the index the entry gets on Commit. Every early return happens before Prepare,
    // so a skipped file leaves the catalogue untouched. Once Prepare is called, the method always
    // reaches Commit.
    const int32_t position = CatalogueCount;
    FileInfo& entry = Catalogue.Prepare();
    FillFatEntry(entry, set, drive_, path, folder_id);
    entry.RecordNo = position;
    entry.DataStart = static_cast<int32_t>(set.FirstCluster());
    entry.Checked = 0;
    // Claims is passed so that AnalyzeFatClaims can later weigh this entry's clusters against
    // those of the other entries.
    entry.Status = EstimateFatFile(volume_, entry, position, set.CreatedFine(), Claims);
    // The first-cluster check only ever demotes, and only entries rated excellent with a checked
    // picture extension while Settings.cft is on. A failed check marks the entry overwritten and
    // notes its position in the claims.
    if (entry.Status == kStatusExcellent && Settings.cft &&
        IsCheckedPictureExtension(entry.Name.view()) && !FirstClusterHoldsPicture(entry)) {
      entry.Status = kStatusOverwritten;
      Claims.NoteOverwritten(position);
    }
    if (IsRecycleBinPath(entry.Path.view()))
      ResolveRecycledName(entry);
    Catalogue.Commit();
  }

 private:
  // The cft check: the file's first cluster must still start as the picture its name promises.
  bool FirstClusterHoldsPicture(const FileInfo& entry) {
    // header_ is reused across calls and sized to one cluster. Read returns 0 for a cluster
    // outside the volume, so the check then sees no data.
    header_.resize(static_cast<size_t>(volume_.ClusterBytes()));
    const uint64_t read = volume_.Read(static_cast<uint32_t>(header_.size()), header_.data(),
                                       volume_.ClusterOffset(entry.DataStart));
    return IsPreviewableData(header_.data(), read, UpperExtension(entry.Name.view()));
  }

  FatVolume& volume_;
  std::vector<uint8_t> header_;
  DriveInfo& drive_;
  TScanThread* scan_;
  int64_t target_;
  int64_t live_files_ = 0;
  int64_t live_bytes_ = 0;
};

// Ends the recycle-bin cache's life with the scan, however it ends.
class RecycleCacheScope {
 public:
  // Declared after the drive checks in ScanFatVolumeWith, so the cache is reset on entry and again
  // (with true) on every return that follows, including the early failure returns.
  RecycleCacheScope() { ResetRecycleCache(); }
  ~RecycleCacheScope() { ResetRecycleCache(true); }
  RecycleCacheScope(const RecycleCacheScope&) = delete;
  RecycleCacheScope& operator=(const RecycleCacheScope&) = delete;
};

}  // namespace

// Returns 0 for an out-of-range CurrentDrive, a reader that fails, or a boot sector that fails
// verification; only the last is logged. A drive reachable only by the sweep, given no opener,
// returns whatever the sweep fallback returns.
int32_t ScanFatVolumeWith(TScanThread* scan, const DeviceOpener& opener) {
  // This is cleared before any check, so even a rejected drive leaves the primary/secondary
  // comparison in force for later table reads.
  SecondaryFatChosen = false;
  if (CurrentDrive < 0 || CurrentDrive >= static_cast<int32_t>(Drives.size()))
    return 0;
  DriveInfo& drive = Drives[CurrentDrive];
  if (OnlyReachableBySweep(drive) && !opener)
    return RunSweepFallback(scan, kSweepFat);

  RecycleCacheScope recycle_cache;
  FatVolume volume(drive, opener);
  const FatVolume::OpenResult opened = volume.Open();
  if (opened == FatVolume::OpenResult::ReaderFailed)
    return 0;
  if (opened == FatVolume::OpenResult::BadBootSector) {
    ReportLog(scan, UiText(text::kFatBpbVerificationFailed));
    return 0;
  }

  ClearFatFolderList();
  ReportProgress(scan, 0);
  // On FAT32 the root starts at the boot sector's root cluster. FAT12/16 pass 0.
  const int64_t root_cluster = drive.FsType == kFsFat32 ? volume.Geometry().RootCluster : 0;
  ScanSink sink(volume, drive, scan);
  FatDirectoryWalker walker(volume, sink);
  // first_new marks where this scan's entries begin, so claim analysis covers only what this walk
  // added.
  const int32_t first_new = CatalogueCount;
  // The root name is the upper-cased drive letter with a colon: 'd' gives "D:".
  const std::string root_name =
      std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(drive.Letter)))) +
      ":";
  walker.WalkFatDirectory(root_cluster, root_name, false, kRootParentId);
  AnalyzeFatClaims(first_new, CatalogueCount, volume, sink.Claims, scan);
  // The claims are cleared once analysis has used them.
  sink.Claims.Clear();
  ReportProgress(scan, 100);
  return 1;
}

int32_t ScanFatVolume(TScanThread* scan) {
  return ScanFatVolumeWith(scan, {});
}

}  // namespace kestory

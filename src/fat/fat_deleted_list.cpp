/*
 * Collects the deleted FAT files of the current drive for drive cleaning. A directory walk over
 * the volume feeds a sink. For each deleted file, the sink restores a lost first character, builds
 * the folder path, applies the folder filter and fills a catalogue entry that records where the
 * file's directory entries lie. Recycle-bin names are resolved through a cache that is reset
 * before and after the walk.
 */
#include "fat/fat_deleted_list.h"

#include <cctype>

#include "catalogue/catalogue.h"
#include "catalogue/drive_folders.h"
#include "catalogue/scan_session.h"
#include "disk/drive_info.h"
#include "fat/fat_directory.h"
#include "fat/fat_folders.h"
#include "fat/fat_table.h"
#include "fat/fat_volume.h"
#include "restore/recycle_bin.h"

namespace kestory {

namespace {

constexpr int32_t kRootParentId = 4;

class ListSink : public FatWalkSink {
 public:
  explicit ListSink(DriveInfo& drive) : drive_(drive) {}

  std::vector<FileInfo> Entries;

  void DeletedFile(FatEntrySet& set, int32_t folder_id) override {
    // With a minimum length of 2, a deleted one-byte short name keeps its mark; folders pass 1
    // instead.
    MarkLostFirstCharacter(set, 2);
    const std::string path = FatFolderPath(folder_id, drive_);
    if (!PassesFolderFilter(path))
      return;
    FileInfo entry;
    FillFatEntry(entry, set, drive_, path, folder_id);
    // RecordNo is the entry's index in the returned vector.
    entry.RecordNo = static_cast<int32_t>(Entries.size());
    entry.DataStart = set.VolumeOffset;
    entry.Status = 0;
    if (IsRecycleBinPath(entry.Path.view()))
      ResolveRecycledName(entry);
    Entries.push_back(entry);
  }

 private:
  DriveInfo& drive_;
};

}  // namespace

std::vector<FileInfo> ListFatDeletedEntries(const DeviceOpener& opener) {
  SecondaryFatChosen = false;
  if (CurrentDrive < 0 || CurrentDrive >= static_cast<int32_t>(Drives.size()))
    return {};
  DriveInfo& drive = Drives[CurrentDrive];
  ResetRecycleCache();
  FatVolume volume(drive, opener);
  std::vector<FileInfo> entries;
  if (volume.Open() == FatVolume::OpenResult::Ready) {
    ClearFatFolderList();
    ListSink sink(drive);
    FatDirectoryWalker walker(volume, sink);
    // On FAT32 the root is a cluster chain starting at RootCluster; 0 makes the walker read the
    // fixed root area of FAT12/16.
    const int64_t root_cluster = drive.FsType == kFsFat32 ? volume.Geometry().RootCluster : 0;
    // The root is named after the upper-cased drive letter, so 'c' gives "C:".
    walker.WalkFatDirectory(
        root_cluster,
        std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(drive.Letter)))) +
            ":",
        false, kRootParentId);
    entries = std::move(sink.Entries);
  }
  // The cache is reset again even when the volume fails to open.
  ResetRecycleCache(true);
  return entries;
}

}  // namespace kestory

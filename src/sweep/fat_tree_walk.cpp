#include "sweep/fat_tree_walk.h"

#include <cctype>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app/settings.h"
#include "app/text_ids.h"
#include "app/texts.h"
#include "catalogue/catalogue.h"
#include "catalogue/drive_folders.h"
#include "catalogue/scan_session.h"
#include "disk/drive_info.h"
#include "fat/fat_directory.h"
#include "fat/fat_folders.h"
#include "fat/fat_table.h"
#include "platform/text_codec.h"
#include "sweep/current_file_system.h"
#include "sweep/sweep_context.h"
#include "sweep/sweep_device.h"
#include "sweep/swept_fat_table.h"

namespace kestory {

namespace {

// Directories deeper than this below the root are not walked.
constexpr size_t kMaxOpenLevels = 17;
// The root folder's parent id.
constexpr int32_t kRootParentId = 4;
constexpr uint32_t kFirstDataCluster = 2;
constexpr uint32_t kFat32EndMark = 0x0FFFFFF0;
// A first cluster with this bit set is no cluster of a FAT32 volume.
constexpr uint32_t kClusterTopBit = 0x80000000;
// A FAT directory holds at most 65,536 entries.
constexpr int64_t kMaxDirectoryBytes = int64_t{65536} * kFatDirectoryEntryBytes;

class TreeWalk {
 public:
  explicit TreeWalk(SweepContext& context)
      : context_(context), drive_(*context.Drive), geometry_(context.Drive->Sweep) {}

  void Run() {
    const std::string root_name(
        {static_cast<char>(std::toupper(static_cast<unsigned char>(drive_.Letter))), ':'});
    Enter(geometry_.FatRootCluster, root_name, false, kRootParentId);
    while (!open_.empty()) {
      if (StopRequested) {
        open_.clear();
        break;
      }
      Step();
    }
  }

 private:
  struct Cursor {
    uint32_t Cluster = 0;
    int64_t Offset = 0;
    int64_t BytesRead = 0;
    bool Ended = false;
    // The clusters of the chain read so far: one met again ends the folder (a loop).
    std::unordered_set<uint32_t> Passed;
  };
  struct Folder {
    Cursor Reading;
    int32_t FolderId = 0;
    bool Deleted = false;
    bool FirstSlot = true;
  };

  int64_t ClusterBytes() const {
    return int64_t{geometry_.FatSectorsPerCluster} * geometry_.SectorBytes;
  }

  // Reads the slot at the cursor and moves the cursor past it, along the chain at the end of a
  // cluster. False when the slot cannot be read.
  bool ReadSlot(Cursor& cursor, bool deleted, FatRawEntry& slot, int64_t& cluster,
                int64_t& offset) {
    if (cursor.Ended || cursor.BytesRead >= kMaxDirectoryBytes)
      return false;
    const int64_t position =
        ((int64_t{cursor.Cluster} - kFirstDataCluster) * geometry_.FatSectorsPerCluster +
         geometry_.FatDataStart) *
            geometry_.SectorBytes +
        cursor.Offset + drive_.StartOffset;
    if (ReadDeviceRange(slot.data(), slot.size(), position) != static_cast<int64_t>(slot.size())) {
      cursor.Ended = true;
      return false;
    }
    cluster = cursor.Cluster;
    offset = cursor.Offset;
    cursor.Offset += kFatDirectoryEntryBytes;
    cursor.BytesRead += kFatDirectoryEntryBytes;
    if (cursor.Offset + kFatDirectoryEntryBytes > ClusterBytes()) {
      const uint32_t next = SweepFatNext(cursor.Cluster, deleted);
      // A self-reference, an end mark, a free entry or a value past the volume ends the folder.
      if (next == cursor.Cluster || next >= kFat32EndMark || next < kFirstDataCluster ||
          int64_t{next} > geometry_.FatClusterCount || !cursor.Passed.insert(next).second) {
        cursor.Ended = true;
      } else {
        cursor.Cluster = next;
        cursor.Offset = 0;
      }
    }
    return true;
  }

  // A short slot's name, or a long name with the slots after it up to the short slot, which
  // becomes set.Entry.
  void AssembleSet(Folder& folder, FatEntrySet& set) {
    if (set.Entry[kEntryAttributes] != kAttrLongName) {
      set.ShortNameOem = ShortNameBytes(set.Entry);
      set.Name = platform::OemToUtf8(set.ShortNameOem);
      return;
    }
    set.HasLongName = true;
    std::u16string units = LongNameUnits(set.Entry);
    FatRawEntry next{};
    int64_t cluster = 0;
    int64_t offset = 0;
    while (ReadSlot(folder.Reading, folder.Deleted, next, cluster, offset)) {
      set.Entry = next;
      set.MetaCluster = cluster;
      set.MetaOffset = static_cast<int32_t>(offset);
      if (next[kEntryAttributes] != kAttrLongName)
        break;
      units.insert(0, LongNameUnits(next));
    }
    set.Name = LongNameText(units);
    TrimTrailingQuestionMarks(set.Name);
  }

  void Enter(uint32_t cluster, const std::string& name, bool deleted, int32_t parent_id) {
    if (open_.size() >= kMaxOpenLevels)
      return;
    if (cluster < kFirstDataCluster || int64_t{cluster} > geometry_.FatClusterCount)
      return;
    if (!folder_clusters_.insert(cluster).second)
      return;
    FolderInfo record;
    record.FolderId = static_cast<int32_t>(FatFolderList.size()) + RootFolderId;
    record.FolderCluster = static_cast<int32_t>(cluster);
    record.Name = name;
    record.ParentId = parent_id;
    record.Deleted = deleted;
    FatFolderList.push_back(record);
    Folder folder;
    folder.Reading.Cluster = cluster;
    folder.Reading.Passed.insert(cluster);
    folder.FolderId = record.FolderId;
    folder.Deleted = deleted;
    open_.push_back(std::move(folder));
  }

  // One set of slots of the innermost open folder.
  void Step() {
    Folder& folder = open_.back();
    FatEntrySet set;
    int64_t offset = 0;
    if (!ReadSlot(folder.Reading, folder.Deleted, set.Entry, set.MetaCluster, offset)) {
      open_.pop_back();
      return;
    }
    set.MetaOffset = static_cast<int32_t>(offset);
    // The clusters of a deleted folder may hold anything by now: a directory begins with ".".
    if (folder.Deleted && folder.FirstSlot && ShortNameBytes(set.Entry) != ".") {
      open_.pop_back();
      return;
    }
    folder.FirstSlot = false;
    AssembleSet(folder, set);
    if (set.Name.empty()) {
      open_.pop_back();
      return;
    }
    // Entering a folder may move the list: nothing of folder is used after it.
    const int32_t folder_id = folder.FolderId;
    const bool folder_deleted = folder.Deleted;
    const uint8_t attributes = set.Attributes();
    const uint8_t first_byte = set.FirstByte();
    if (!IsPlausibleFileName(set.Name) || !PassesAttributeTest(attributes) || first_byte == '.')
      return;
    const bool marked = first_byte == kDeletedEntryMark;
    if (marked)
      MarkLostFirstCharacter(set, 1);
    // An entry not marked deleted is gone all the same when the file system now on the area does
    // not own its directory cluster (a quick format leaves the old directories unmarked).
    const bool lost = marked || folder_deleted || !OwnedByCurrentVolume(set);
    if ((attributes & kAttrDirectory) != 0 && (attributes & kAttrVolumeLabel) == 0) {
      Enter(set.FirstCluster(), set.Name, lost, folder_id);
      return;
    }
    if ((attributes & (kAttrDirectory | kAttrVolumeLabel)) == 0)
      RecordFile(set, folder_id, lost);
  }

  // True when the current volume owns the directory cluster that holds the set's short slot,
  // with the geometry the walk reads it with.
  bool OwnedByCurrentVolume(const FatEntrySet& set) {
    const int64_t position =
        ((set.MetaCluster - kFirstDataCluster) * geometry_.FatSectorsPerCluster +
         geometry_.FatDataStart) *
            geometry_.SectorBytes +
        set.MetaOffset + drive_.StartOffset;
    return CurrentFileSystemOf(context_).OwnsFatSlot(
        position, {geometry_.SectorBytes, geometry_.FatSectorsPerCluster, geometry_.FatDataStart});
  }

  void RecordFile(const FatEntrySet& set, int32_t folder_id, bool deleted) {
    const uint32_t cluster = set.FirstCluster();
    if ((cluster & kClusterTopBit) != 0 || int64_t{cluster} > geometry_.FatClusterCount)
      return;
    std::vector<bool>& claims = geometry_.ClusterClaims;
    if (cluster >= claims.size())
      claims.resize(size_t{cluster} + 1);
    claims[cluster] = true;
    const uint32_t size = set.Size();
    if ((size == 0 && !Settings.zf) || (!deleted && !Settings.dtex))
      return;
    const std::string path = FatFolderPath(folder_id, drive_);
    if (!PassesFolderFilter(path))
      return;

    const int32_t position = CatalogueCount;
    FileInfo& entry = Catalogue.Prepare();
    entry.RecordNo = position;
    entry.DriveIndex = static_cast<int8_t>(context_.DriveIndex);
    entry.DriveLetter = drive_.Letter;
    entry.Kind = SweptFatEntry;
    entry.DataStart = cluster;
    entry.Name = PoolName(set.Name);
    entry.Path = PoolPath(path);
    entry.ParentId = folder_id;
    entry.Exists = !deleted;
    entry.Status =
        deleted ? static_cast<int8_t>(SweepFatStatus(cluster, true, size)) : kStatusExcellent;
    entry.Size = size;
    entry.SweepSector = -1;
    entry.Encrypted = false;
    entry.Modified = set.Modified();
    entry.Created = set.Created();
    entry.MetaCluster = set.MetaCluster;
    entry.MetaOffset = set.MetaOffset;
    entry.Checked = 0;
    Catalogue.Commit();
  }

  SweepContext& context_;
  DriveInfo& drive_;
  SweepGeometry& geometry_;
  std::vector<Folder> open_;
  std::unordered_set<uint32_t> folder_clusters_;
};

}  // namespace

void WalkFat32Tree(SweepContext& context) {
  ReportLog(context.Scan, UiText(text::kAnalyzingFat32Tables));
  SecondaryFatChosen = false;
  ClearFatFolderList();
  ReportProgress(context.Scan, 0);
  if (context.Drive != nullptr && context.Drive->Sweep.FatSectorsPerCluster > 0)
    TreeWalk(context).Run();
  ReportLog(context.Scan, UiText(text::kBeginSurfaceScan));
}

}  // namespace kestory

#include "sweep/swept_fat_folders.h"

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/text_ids.h"
#include "app/texts.h"
#include "catalogue/catalogue.h"
#include "catalogue/drive_folders.h"
#include "disk/drive_info.h"
#include "fat/fat_directory.h"
#include "fat/fat_folders.h"
#include "sweep/sweep_context.h"

namespace kestory {
namespace {

constexpr uint32_t kFirstDataCluster = 2;
// The root folder's parent id, as the tree walk records it.
constexpr int32_t kRootParentId = 4;
// A directory holds at most 65,536 entries of 32 bytes: 4,096 clusters of 512 bytes.
constexpr int64_t kLongestDirectoryClusters = 4096;
// Where an entry's directory is the root.
constexpr uint32_t kRootDirectory = 0;

class FolderRebuild {
 public:
  explicit FolderRebuild(SweepContext& context)
      : context_(context),
        drive_(*context.Drive),
        geometry_(context.Drive->Sweep),
        per_cluster_(geometry_.FatSectorsPerCluster),
        data_start_(geometry_.FatDataStart) {}

  void Run() {
    if (per_cluster_ == 0)
      return;
    CollectDirectories();
    if (starts_.empty())
      return;
    CollectNames();
    EnsureRootFolder();
    for (int32_t i = context_.FirstEntry; i < CatalogueCount; ++i) {
      FileInfo& entry = Catalogue[i];
      if (entry.Kind != SweptFatEntry || entry.SweepSector < 0 || entry.ParentId != 0)
        continue;
      const std::optional<uint32_t> directory = DirectoryOf(entry.SweepSector);
      if (!directory || *directory == kRootDirectory)
        continue;
      const int32_t folder_id = FolderFor(*directory);
      entry.ParentId = folder_id;
      entry.Path = PoolPath(FatFolderPath(folder_id, drive_));
    }
  }

 private:
  // The cluster that holds a sector of the data area, or none before it.
  std::optional<int64_t> ClusterOf(int64_t sector) const {
    if (sector < data_start_)
      return std::nullopt;
    return (sector - data_start_) / per_cluster_ + kFirstDataCluster;
  }

  // Directory starts that lie where the layout puts their own cluster, and the clusters that hold
  // directory entries of any kind.
  void CollectDirectories() {
    for (const DirectorySighting& sighting : context_.DirectorySightings) {
      const std::optional<int64_t> cluster = ClusterOf(sighting.Sector);
      if (!cluster || *cluster != sighting.Cluster ||
          (sighting.Sector - data_start_) % per_cluster_ != 0)
        continue;
      starts_.emplace(sighting.Cluster, sighting.Parent);
      directory_clusters_.insert(sighting.Cluster);
    }
    for (int64_t sector : context_.DirectorySlotSectors) {
      if (const std::optional<int64_t> cluster = ClusterOf(sector))
        directory_clusters_.insert(*cluster);
    }
  }

  // The directory that held a slot: the fixed root of FAT12/16; else the nearest directory start
  // at or before the slot's cluster, over clusters that all hold directory entries (a directory
  // that grew past its first cluster, written when the volume was young, lies in a row). None
  // where the row breaks first.
  std::optional<uint32_t> DirectoryOf(int64_t sector) const {
    if (sector < data_start_) {
      const bool fixed_root =
          geometry_.FatBits != 32 && sector >= data_start_ - int64_t{geometry_.FatRootSectors};
      return fixed_root ? std::optional<uint32_t>(kRootDirectory) : std::nullopt;
    }
    const int64_t cluster = *ClusterOf(sector);
    for (int64_t c = cluster; c >= kFirstDataCluster && cluster - c < kLongestDirectoryClusters;
         --c) {
      if (starts_.contains(static_cast<uint32_t>(c)))
        return static_cast<uint32_t>(c);
      if (IsRootCluster(static_cast<uint32_t>(c)))
        return kRootDirectory;  // (no directory start there, tested above)
      if (!directory_clusters_.contains(c))
        return std::nullopt;
    }
    return std::nullopt;
  }

  bool IsRootCluster(uint32_t cluster) const {
    return geometry_.FatBits == 32 && cluster == geometry_.FatRootCluster;
  }

  // A folder's name from the entry its parent holds for it; an entry met outside the parent only
  // when the parent holds none.
  void CollectNames() {
    for (const SweptFolderSlot& slot : context_.FolderSlots) {
      const auto start = starts_.find(slot.Cluster);
      if (start == starts_.end())
        continue;
      const std::optional<uint32_t> holder = DirectoryOf(slot.Sector);
      const bool in_parent = holder && (*holder == start->second ||
                                        (*holder == kRootDirectory && IsRootParent(start->second)));
      if (in_parent)
        names_in_parent_.try_emplace(slot.Cluster, slot.Name);
      else
        names_elsewhere_.try_emplace(slot.Cluster, slot.Name);
    }
  }

  // ".." names the root with 0; a FAT32 root's own cluster number counts too, unless a directory
  // start was met there (then the layout is not the one the defaults assume).
  bool IsRootParent(uint32_t parent) const {
    return parent == kRootDirectory || (IsRootCluster(parent) && !starts_.contains(parent));
  }

  // The tree walk of the current file system leaves the root as the list's first folder; when it
  // did not run, the root is put there, so that folder ids above it are free.
  void EnsureRootFolder() {
    if (!FatFolderList.empty())
      return;
    FolderInfo root;
    root.FolderId = RootFolderId;
    root.Name = std::string(1, drive_.Letter) + ":";
    root.ParentId = kRootParentId;
    FatFolderList.push_back(root);
  }

  int32_t Append(uint32_t cluster, std::string name, int32_t parent_id) {
    FolderInfo record;
    record.FolderId = static_cast<int32_t>(FatFolderList.size()) + RootFolderId;
    record.FolderCluster = static_cast<int32_t>(cluster);
    record.Name = std::move(name);
    record.ParentId = parent_id;
    record.Deleted = true;
    FatFolderList.push_back(record);
    return record.FolderId;
  }

  static std::string DeletedName(uint32_t cluster) {
    return UiText(text::kDeletedFolder) + " " + std::to_string(cluster);
  }

  // The folder id of a directory start, its parents first (the path builder finds a parent below
  // its child in the list). A chain that comes back to itself ends at the root.
  int32_t FolderFor(uint32_t cluster) {
    std::vector<uint32_t> chain;
    std::unordered_set<uint32_t> on_chain;
    int32_t parent_id = RootFolderId;
    for (uint32_t c = cluster;;) {
      if (const auto known = ids_.find(c); known != ids_.end()) {
        parent_id = known->second;
        break;
      }
      const auto start = starts_.find(c);
      if (start == starts_.end()) {
        // A parent the sweep never met: its stand-in sits under the root.
        parent_id = Append(c, DeletedName(c), RootFolderId);
        ids_.emplace(c, parent_id);
        break;
      }
      if (!on_chain.insert(c).second)
        break;
      chain.push_back(c);
      if (IsRootParent(start->second))
        break;
      c = start->second;
    }
    for (auto c = chain.rbegin(); c != chain.rend(); ++c) {
      if (const auto known = ids_.find(*c); known != ids_.end()) {
        parent_id = known->second;
        continue;
      }
      parent_id = Append(*c, NameOf(*c), parent_id);
      ids_.emplace(*c, parent_id);
    }
    return ids_.at(cluster);
  }

  std::string NameOf(uint32_t cluster) const {
    if (const auto name = names_in_parent_.find(cluster); name != names_in_parent_.end())
      return name->second;
    if (const auto name = names_elsewhere_.find(cluster); name != names_elsewhere_.end())
      return name->second;
    return DeletedName(cluster);
  }

  SweepContext& context_;
  DriveInfo& drive_;
  const SweepGeometry& geometry_;
  int64_t per_cluster_;
  int64_t data_start_;
  // Directory start cluster -> parent cluster.
  std::unordered_map<uint32_t, uint32_t> starts_;
  std::unordered_set<int64_t> directory_clusters_;
  std::unordered_map<uint32_t, std::string> names_in_parent_;
  std::unordered_map<uint32_t, std::string> names_elsewhere_;
  std::unordered_map<uint32_t, int32_t> ids_;
};

}  // namespace

void PlaceSweptFatEntries(SweepContext& context) {
  if (context.Drive == nullptr)
    return;
  FolderRebuild(context).Run();
}

}  // namespace kestory

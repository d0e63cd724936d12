#include "sweep/swept_ntfs_folders.h"

#include <string>
#include <unordered_set>
#include <vector>

#include "app/text_ids.h"
#include "app/texts.h"
#include "catalogue/drive_folders.h"
#include "disk/drive_info.h"
#include "sweep/swept_ntfs_volumes.h"

namespace kestory {
namespace {

// Ids up to this one are the system records of NTFS: their paths end at the root.
constexpr int32_t kHighestRootedId = 24;
constexpr int32_t kHighestSystemRecord = 16;

// "Deleted N" with the folder's record number (a later volume's ids carry its key).
std::string DeletedFolderName(int32_t folder_id) {
  return UiText(text::kDeletedFolder) + " " + std::to_string(UnkeyedSweptFolderId(folder_id));
}

bool FolderIdUsed(const DriveInfo& drive, int32_t folder_id) {
  return FindDriveFolder(drive, folder_id) != nullptr;
}

}  // namespace

void AddMissingFolders(DriveInfo& drive) {
  // The table grows while it is walked: positions, not references.
  for (int32_t i = 0; i < drive.FolderCount; ++i) {
    const int32_t parent = drive.FolderTable[static_cast<size_t>(i)].ParentId;
    if (parent == RootFolderId || FolderIdUsed(drive, parent))
      continue;
    // A system record as parent: its path ends at the root, and so does its place in the tree.
    if (parent <= kHighestRootedId) {
      drive.FolderTable[static_cast<size_t>(i)].ParentId = RootFolderId;
      continue;
    }
    FolderInfo folder;
    folder.FolderId = parent;
    folder.FsCode = drive.FsType;
    folder.Letter = drive.Letter;
    folder.Name = DeletedFolderName(parent);
    folder.ParentId = RootFolderId;
    folder.Deleted = true;
    AddDriveFolder(drive, folder);
  }
}

std::string SweptFolderPath(DriveInfo& drive, int32_t folder_id) {
  std::vector<std::string> names;
  std::unordered_set<int32_t> on_chain;
  for (int32_t id = folder_id; id > kHighestRootedId && on_chain.insert(id).second;) {
    if (const FolderInfo* folder = FindDriveFolder(drive, id)) {
      names.push_back(folder->Name);
      id = folder->ParentId;
      continue;
    }
    // A parent never met: "Deleted N" directly under the root.
    std::string name = DeletedFolderName(id);
    if (id > kHighestSystemRecord) {
      FolderInfo folder;
      folder.FolderId = id;
      folder.FsCode = drive.FsType;
      folder.Letter = drive.Letter;
      folder.Name = name;
      folder.ParentId = RootFolderId;
      folder.Deleted = true;
      AddDriveFolder(drive, folder);
    }
    names.push_back(std::move(name));
    break;
  }
  std::string path = DrivePrefix(drive.Letter);
  for (auto name = names.rbegin(); name != names.rend(); ++name)
    path.append(*name).push_back('\\');
  return path;
}

}  // namespace kestory

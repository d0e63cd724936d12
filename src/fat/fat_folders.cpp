#include "fat/fat_folders.h"

#include <string>
#include <unordered_set>
#include <vector>

#include "catalogue/drive_folders.h"
#include "catalogue/scan_session.h"
#include "fat/fat_directory.h"

namespace kestory {

std::string FatFolderPath(int32_t folder_id, DriveInfo& drive) {
  // The folders from this one up to the root, to any depth; a folder met twice (a loop in
  // damaged records) ends the path there.
  std::vector<std::string> names;
  std::unordered_set<int32_t> on_path;
  int32_t id = folder_id;
  // The global list is searched downwards only, below where the previous search stopped.
  int64_t search_end = static_cast<int64_t>(FatFolderList.size());
  while (id != RootFolderId && on_path.insert(id).second) {
    if (const FolderInfo* known = FindDriveFolder(drive, id)) {
      names.push_back(known->Name);
      id = known->ParentId;
      continue;
    }
    const int64_t position = int64_t{id} - RootFolderId;
    if (position < 0 || position >= search_end)
      break;
    search_end = position;
    FolderInfo folder = FatFolderList[static_cast<size_t>(position)];
    folder.FsCode = drive.FsType;
    folder.Letter = drive.Letter;
    AddDriveFolder(drive, folder);
    names.push_back(folder.Name);
    id = folder.ParentId;
  }
  std::string text = DrivePrefix(drive.Letter);
  for (auto name = names.rbegin(); name != names.rend(); ++name)
    text += *name + "\\";
  return text;
}

}  // namespace kestory

#include "fat/fat_folders.h"

#include "catalogue/drive_folders.h"
#include "catalogue/scan_session.h"
#include "fat/fat_directory.h"

namespace kestory {

namespace {

// The shared index of drive folder tables, one instance for the FAT paths.
FolderTableIndex folder_index;

}  // namespace

bool PassesFatFolderFilter(const std::string& folder_path) {
  return PassesFolderFilter(folder_path);
}

void AddFatDriveFolder(DriveInfo& drive, const FolderInfo& folder) {
  AddDriveFolder(drive, folder);
}

std::string FatFolderPath(int32_t folder_id, DriveInfo& drive) {
  std::string text;
  int32_t id = folder_id;
  // The global list is searched downwards only, below where the previous search stopped.
  int64_t search_end = static_cast<int64_t>(FatFolderList.size());
  for (int32_t step = 0; step < kFatMaxPathFolders && id != RootFolderId; ++step) {
    if (const FolderInfo* known = folder_index.Find(drive, id)) {
      text = known->Name + "\\" + text;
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
    AddFatDriveFolder(drive, folder);
    text = folder.Name + "\\" + text;
    id = folder.ParentId;
  }
  return DrivePrefix(drive.Letter) + text;
}

}  // namespace kestory

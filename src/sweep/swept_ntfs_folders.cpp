// Placeholder: replaced by the work on this file.
#include "sweep/swept_ntfs_folders.h"
#include "disk/drive_info.h"
namespace kestory {
void AddMissingFolders(DriveInfo&) {}
std::string SweptFolderPath(DriveInfo&, int32_t) {
  return {};
}
}  // namespace kestory

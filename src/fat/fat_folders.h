// Folder paths of FAT entries, and the drive's folder table, which receives a folder when the path
// of a recorded file passes through it.
#pragma once

#include <cstdint>
#include <string>

#include "disk/drive_info.h"

namespace kestory {

// "C:\" followed by the folders from the root down to the folder of id folder_id, each with a
// trailing "\" ("C:\" for the root), to any depth. Folders of FatFolderList met for the first time
// are appended to the drive's folder table.
std::string FatFolderPath(int32_t folder_id, DriveInfo& drive);

}  // namespace kestory

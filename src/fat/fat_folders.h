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

// True without a folder filter (FolderFilter), else when the folder path, with a trailing "\"
// ensured, begins (ignoring case) with one of the filter's folders.
bool PassesFatFolderFilter(const std::string& folder_path);

// Appends a folder to a drive's folder table, enlarging it by 100,000 records when it is full.
void AddFatDriveFolder(DriveInfo& drive, const FolderInfo& folder);

}  // namespace kestory

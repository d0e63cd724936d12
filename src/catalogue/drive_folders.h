// A drive's folder table as the scan engines fill it: folders appended as paths pass through
// them, found again by folder id through an index, and the drive prefix and folder filter that
// every engine applies to the paths it builds.
#pragma once

#include <cstdint>
#include <string>

#include "disk/drive_info.h"

namespace kestory {

// The folder of an id in the drive's table, or null. Found through an index of the table's
// positions by folder id (one per thread), so that a path does not search the table from the
// start for every folder; the index is rebuilt when the table is not the one indexed, has shrunk
// (a new scan empties it) or has been reordered (sorted for the folder tree).
const FolderInfo* FindDriveFolder(const DriveInfo& drive, int32_t folder_id);
FolderInfo* FindDriveFolder(DriveInfo& drive, int32_t folder_id);

// Appends a folder to a drive's folder table, enlarging it by 100,000 records when it is full.
void AddDriveFolder(DriveInfo& drive, const FolderInfo& folder);

// "C:\" for a drive letter (upper-cased).
std::string DrivePrefix(char letter);

// True without a folder filter (FolderFilter), else when the folder path, with a trailing "\"
// ensured, begins (ignoring case) with one of the filter's folders.
bool PassesFolderFilter(const std::string& folder_path);

}  // namespace kestory

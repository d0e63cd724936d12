// The folder tree of swept NTFS records: stand-ins for parents that were never met, and folder
// paths that end at the root, at a lost parent ("Deleted N") or where a chain loops.
#pragma once

#include <cstdint>
#include <string>

namespace kestory {

struct DriveInfo;

void AddMissingFolders(DriveInfo& drive);
std::string SweptFolderPath(DriveInfo& drive, int32_t folder_id);

}  // namespace kestory

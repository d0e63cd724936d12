// The deleted directory entries of a FAT volume, for drive cleaning: every deleted file (and
// every file inside a deleted folder) with the volume position of its directory entries, so that
// the traces of deleted files can be wiped.
#pragma once

#include <vector>

#include "catalogue/file_info.h"
#include "disk/sector_reader.h"

namespace kestory {

// Walks Drives[CurrentDrive] (or what opener supplies) as the FAT scan does, without progress,
// estimates, claims or the zero-size rule. Each entry has Status 0 and, in DataStart, the byte
// position on the volume of the first entry of its entry set (its first long-name entry when it
// has a long name). Empty when the volume does not open or fails verification; nothing is logged
// about the boot sector.
std::vector<FileInfo> ListFatDeletedEntries(const DeviceOpener& opener = {});

}  // namespace kestory

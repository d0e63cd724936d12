// Folder paths of NTFS records: the $FILE_NAME that names a record, and the chain of parent
// directories up to the root, kept in the drive's folder table.
//
// $FILE_NAME value (little-endian): 0x00 parent reference (low 32 bits: record number),
// 0x40 name length in UTF-16 units, 0x41 namespace (0 POSIX, 1 Win32, 2 DOS, 3 Win32 and DOS),
// 0x42 the name.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "disk/drive_info.h"
#include "ntfs/ntfs_volume.h"

namespace kestory {

struct NtfsFileName {
  std::u16string Name;
  int32_t ParentId = 0;
  uint8_t Namespace = 0;
};

// The unnamed $FILE_NAME with the lowest namespace of at most 3 (the first met on a tie); none
// when the record has no such attribute.
std::optional<NtfsFileName> ChooseFileName(std::span<const uint8_t> record);

// A folder deeper than this many levels is shown from its 20th ancestor down.
constexpr int kMaxFolderDepth = 20;

// "C:\" + the folder chain from the directory `record_number` up to the root + "\" ("C:\" for
// the root itself), or "Error" when a record of the chain cannot be read. Folders met for the
// first time are added to the drive's folder table; a parent that is no longer a directory is
// named "Deleted <n>" and placed under the root. in_recycle_bin is set when the chain passes the
// recycle-bin folder.
std::string NtfsFolderPath(int32_t record_number, bool& in_recycle_bin, NtfsVolume& volume,
                           DriveInfo& drive);

// The drive's folder table entry for a folder id, or null.
const FolderInfo* FindFolder(const DriveInfo& drive, int32_t folder_id);
// Appends an entry, enlarging the table by 100,000 entries whenever it is full.
void AddFolder(DriveInfo& drive, const FolderInfo& folder);

}  // namespace kestory

// Folder paths of NTFS records: the $FILE_NAME that names a record, and the chain of parent
// directories up to the root, kept in the drive's folder table.
//
// $FILE_NAME value (little-endian): 0x00 parent reference (record number in the low 48 bits,
// sequence number in the top 16), 0x40 name length in UTF-16 units, 0x41 namespace (0 POSIX,
// 1 Win32, 2 DOS, 3 Win32 and DOS), 0x42 the name.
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
  uint64_t ParentRecord = 0;  // 48 bits
  uint16_t ParentSequence = 0;
  uint8_t Namespace = 0;
};

// The unnamed $FILE_NAME with the lowest namespace of at most 3 (the first met on a tie); none
// when the record has no such attribute.
std::optional<NtfsFileName> ChooseFileName(std::span<const uint8_t> record);

// Where a record's parent reference puts it: the folder id its entry is listed under and the
// path text of that folder.
struct NtfsFolderPlace {
  int32_t FolderId = RootFolderId;
  std::string Path;
};

// The folder of a parent reference with its path: "C:\" + the folder chain from the root down to
// the parent + "\" ("C:\" for the root itself), to any depth. Folders met for the first time are
// added to the drive's folder table with their own parent resolved the same way.
//
// A parent that is gone is shown as the folder "Deleted <n>" directly under the root: a record
// that cannot be read or is no longer a directory (folder id n), and a directory whose sequence
// number says it is another folder now (folder id -n, so that the new folder keeps id n). A
// parent beyond the MFT puts the file at the root. A chain that comes back to a folder already on
// it ends there, and the folder that closed the loop is placed under the root. in_recycle_bin is
// set when the chain passes the recycle-bin folder.
NtfsFolderPlace NtfsFolderPath(uint64_t parent_record, uint16_t parent_sequence,
                               bool& in_recycle_bin, NtfsVolume& volume, DriveInfo& drive);

}  // namespace kestory

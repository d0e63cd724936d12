// The data routine of NTFS catalogue entries: re-reads the file's MFT record, follows the data runs
// of its unnamed $DATA (also through extension records named by its $ATTRIBUTE_LIST), writes the
// clusters to the output, expands compressed units, writes sparse runs as zeros, and cuts or pads
// the result to the entry's Size.
#pragma once

#include <cstdint>

#include "catalogue/file_info.h"
#include "disk/sector_reader.h"
#include "ntfs/ntfs_extent_writer.h"
#include "restore/restore_result.h"
#include "restore/restore_stream.h"

namespace kestory {

// Restores the entry's data into output from position 0. The volume is the drive
// Drives[entry.DriveIndex] (opened by its letter, "?" through CurrentDrive when it has none);
// opener, when given, supplies the volume's bytes instead (tests). On kRestored the output holds
// exactly entry.Size bytes; on any other code it is cut to 0 bytes. CurrentDrive is restored on
// return.
RestoreResult RestoreNtfsFile(const FileInfo& entry, RestoreStream& output,
                              DeviceOpener opener = {});

// The step that follows decryption on a platform with EFS raw import. Checks the efs and efsd
// settings (logging when the workspace is not set) and returns kRestoreEncrypted: this platform
// has no raw import, so an encrypted file's data cannot be turned into its plain text.
RestoreResult RestoreEncryptedFile();

// Registers RestoreNtfsFile as the data routine of NtfsRecord entries.
void RegisterNtfsRestore();

}  // namespace kestory

// The data routine of FAT catalogue entries: copies a file's clusters from its first cluster on,
// following the chain where the table still holds one and the next consecutive cluster where it
// does not (a deleted file's entries are cleared), or the clusters the scan placed for a deleted
// file around other files' clusters (DataExtents), and cuts the last cluster to the size.
#pragma once

#include "catalogue/file_info.h"
#include "disk/sector_reader.h"
#include "restore/restore_result.h"
#include "restore/restore_stream.h"

namespace kestory {

// Writes the entry's data into output from position 0. The volume is that of
// Drives[entry.DriveIndex] (by its letter; "?" through CurrentDrive), or what opener supplies.
// Results: kRestored when Size bytes were written; kRestoreInterrupted on a stop request;
// kRestoreWriteFailed when the output took fewer bytes than given; kRestoreDiskOpenError when the
// volume does not open or its boot sector fails verification; kRestoreReadError when a cluster
// read fails; kRestoreDataNotFound when the data runs off the end of the volume (or the first
// cluster is none) or a chain gives more clusters than the volume has, before Size bytes were
// written - what was written is kept. CurrentDrive is
// restored on return.
RestoreResult CopyFatFile(const FileInfo& entry, RestoreStream& output, DeviceOpener opener = {});

// Registers CopyFatFile as the data routine of FatEntry and Fat32Entry.
void RegisterFatRestore();

}  // namespace kestory

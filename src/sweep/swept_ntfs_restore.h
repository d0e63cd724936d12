// The data routine of swept NTFS entries: re-reads the record at its sweep position and writes its
// $DATA (from the record itself or its extension records), guessing the cluster size per file
// when the volume's geometry is unknown.
#pragma once

#include "catalogue/file_info.h"
#include "restore/restore_result.h"
#include "restore/restore_stream.h"

namespace kestory {

RestoreResult RestoreSweptNtfsFile(const FileInfo& entry, RestoreStream& output);
// Registers RestoreSweptNtfsFile as the data routine of SweptNtfsRecord.
void RegisterSweptNtfsRestore();

}  // namespace kestory

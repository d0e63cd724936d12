// The data routine of swept FAT entries.
#pragma once

#include "catalogue/file_info.h"
#include "restore/restore_result.h"
#include "restore/restore_stream.h"

namespace kestory {

RestoreResult RestoreSweptFatFile(const FileInfo& entry, RestoreStream& output);
// Registers RestoreSweptFatFile as the data routine of SweptFatEntry.
void RegisterSweptFatRestore();

}  // namespace kestory

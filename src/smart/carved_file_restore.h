// The data routine of carved entries: the byte range DataStart .. DataStart + Size of the device,
// or, for a small file caught in its MFT record, the data held in the record.
#pragma once

#include "catalogue/file_info.h"
#include "restore/restore_result.h"
#include "restore/restore_stream.h"

namespace kestory {

RestoreResult CopyCarvedFile(const FileInfo& entry, RestoreStream& output);

}  // namespace kestory

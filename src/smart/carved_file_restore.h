// The data routine of carved entries: the byte range DataStart .. DataStart + Size of the device,
// or, for a small file caught in its MFT record, the data held in the record.
#pragma once

#include <cstdint>

#include "catalogue/file_info.h"
#include "restore/restore_result.h"
#include "restore/restore_stream.h"

namespace kestory {

// RecordNo of a carved entry that is a small file taken out of an NTFS file record.
constexpr int32_t kResidentRecordHit = -7;

RestoreResult CopyCarvedFile(const FileInfo& entry, RestoreStream& output);

}  // namespace kestory

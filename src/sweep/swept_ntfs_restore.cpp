// Placeholder: replaced by the work on this file.
#include "sweep/swept_ntfs_restore.h"

namespace kestory {
RestoreResult RestoreSweptNtfsFile(const FileInfo&, RestoreStream&) {
  return kRestoreDiskOpenError;
}
void RegisterSweptNtfsRestore() {}
}  // namespace kestory

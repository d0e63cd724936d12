// Placeholder: replaced by the work on this file.
#include "sweep/swept_fat_restore.h"

namespace kestory {
RestoreResult RestoreSweptFatFile(const FileInfo&, RestoreStream&) {
  return kRestoreDiskOpenError;
}
void RegisterSweptFatRestore() {}
}  // namespace kestory

#include "app/builtin_engines.h"

#include "ntfs/ntfs_engine.h"
#include "ntfs/ntfs_restore.h"

namespace kestory {

void RegisterBuiltInEngines() {
  RegisterNtfsEngine();
  RegisterNtfsRestore();
}

}  // namespace kestory

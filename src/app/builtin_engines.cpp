#include "app/builtin_engines.h"

#include "fat/fat_copy.h"
#include "fat/fat_engine.h"
#include "ntfs/ntfs_engine.h"
#include "ntfs/ntfs_restore.h"

namespace kestory {

void RegisterBuiltInEngines() {
  RegisterNtfsEngine();
  RegisterNtfsRestore();
  RegisterFatEngine();
  RegisterFatRestore();
}

}  // namespace kestory

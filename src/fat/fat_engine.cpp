/*
 * Registers ScanFatVolume with the scan session as the engine for the FAT role.
 */
#include "fat/fat_engine.h"

#include "catalogue/scan_session.h"
#include "fat/fat_scan.h"

namespace kestory {

void RegisterFatEngine() {
  RegisterEngine(EngineRole::Fat, ScanFatVolume);
}

}  // namespace kestory

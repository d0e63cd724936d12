/*
 * Registers ScanNtfsVolume as the scan function for the NTFS engine role.
 */
#include "ntfs/ntfs_engine.h"

#include "catalogue/scan_session.h"
#include "ntfs/ntfs_scan.h"

namespace kestory {

void RegisterNtfsEngine() {
  RegisterEngine(EngineRole::Ntfs, ScanNtfsVolume);
}

}  // namespace kestory

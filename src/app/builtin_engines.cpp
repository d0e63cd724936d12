/*
 * Registers each built-in scan engine and restore routine in one fixed order, then the previewers,
 * which the engines' header check consults when it sets cft.
 */
#include "app/builtin_engines.h"

#include "fat/fat_copy.h"
#include "fat/fat_engine.h"
#include "ntfs/ntfs_engine.h"
#include "ntfs/ntfs_restore.h"
#include "preview/preview_registry.h"
#include "smart/smart_scan_volume.h"
#include "sweep/sweep_volume.h"
#include "sweep/swept_fat_restore.h"
#include "sweep/swept_ntfs_restore.h"

namespace kestory {

void RegisterBuiltInEngines() {
  RegisterNtfsEngine();
  RegisterNtfsRestore();
  RegisterFatEngine();
  RegisterFatRestore();
  RegisterSweepEngine();
  RegisterSweptFatRestore();
  RegisterSweptNtfsRestore();
  RegisterSmartScanEngine();
  // The engines' header check (setting cft) asks the previewers.
  RegisterPreviewers();
}

}  // namespace kestory

// The FAT scan engine: walks the directory tree of a FAT12/16/32 volume from the root, records
// every deleted file (and every file inside a deleted folder) with its folder path, and rates how
// much of each is intact.
#pragma once

#include <cstdint>

#include "catalogue/scan_session.h"
#include "disk/sector_reader.h"

namespace kestory {

// The engine entry for Drives[CurrentDrive]: 1 when the volume was walked, 0 when it could not be
// opened or its boot sector fails verification. A drive without letter and device path goes to
// the sweep engine in its FAT mode.
int32_t ScanFatVolume(TScanThread* scan);
// The same over a given byte source (an empty opener opens the drive's device).
int32_t ScanFatVolumeWith(TScanThread* scan, const DeviceOpener& opener);

}  // namespace kestory

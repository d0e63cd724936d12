// The NTFS scan engine: walks the MFT, turns every deleted file record into a catalogue entry
// with its folder path, and rates how much of each file's data is intact in two passes (free
// clusters in the volume bitmap, then clusters not claimed by a deleted file created later).
#pragma once

#include <cstdint>
#include <string>

#include "catalogue/file_info.h"
#include "catalogue/scan_session.h"
#include "disk/drive_info.h"
#include "disk/sector_reader.h"
#include "ntfs/ntfs_claims.h"
#include "ntfs/ntfs_volume.h"

namespace kestory {

// What one scan of one drive works on.
struct NtfsScanState {
  NtfsVolume& Volume;
  DriveInfo& Drive;
  TScanThread* Scan = nullptr;
  NtfsClaimList Claims;
};

// The engine entry for Drives[CurrentDrive]: 1 when the volume is NTFS (even when its MFT then
// failed to load), 0 when it is not.
int32_t ScanNtfsVolume(TScanThread* scan);
// The same over a given byte source (an empty opener opens the drive's device).
int32_t ScanNtfsVolumeWith(TScanThread* scan, const DeviceOpener& opener);

// First pass: one catalogue entry per deleted file record, rated by the free share of its
// clusters; the runs of the files with a status of at least 1 go to the claim list.
void WalkMft(NtfsScanState& state);
// Second pass over the catalogue entries first .. end-1 that the first pass made.
void AnalyzeNtfsClaims(int32_t first, int32_t end, NtfsScanState& state);

// An NTFS time (100-ns intervals since 1601-01-01 UTC) as a local date-time, to the second;
// 0 (no time recorded) is the missing date.
DateTime NtfsTimeToDateTime(uint64_t ntfs_time);

}  // namespace kestory

// The DeepScan and RawScan engine: sweeps a whole volume or disk area chunk by chunk for NTFS file
// records and FAT directory entries, rebuilds their folder tree and catalogues what it found.
#pragma once

#include <cstdint>

namespace kestory {

class TScanThread;

// mode: kSweepRaw (NTFS records, then FAT slots in what is not a record, after a FAT32 tree walk),
// kSweepFat (FAT slots, after a FAT32 tree walk) or kSweepNtfs (NTFS records). Sweeps
// Drives[CurrentDrive]. 1 when the volume was swept (also after a stop), 0 when the device did
// not open or gave no geometry.
int32_t SweepVolume(int32_t mode, TScanThread* scan);

// Registers the sweep entry (EngineRole::Sweep; its mode comes through SweepMode).
void RegisterSweepEngine();

}  // namespace kestory

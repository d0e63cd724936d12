// SmartScan: the current drive (a volume, a whole disk or an unallocated area) read from its first
// byte to its last; every 512-byte sector is tested against the signatures of the chosen file
// types, and a match asks the type's measure where the file ends. Each file found becomes a
// catalogue entry of kind CarvedFile whose data is a byte range of the device.
#pragma once

#include <cstdint>

namespace kestory {

class TScanThread;

// 1 when the sweep ran (also when it found nothing or was stopped), 0 when the drive could not be
// read or something failed on the way (the entries found so far stay).
int32_t SmartScanVolume(TScanThread* scan);
// Registers the detectors, SmartScanVolume as the SmartScan engine and CopyCarvedFile as the data
// routine of carved entries.
void RegisterSmartScanEngine();

}  // namespace kestory

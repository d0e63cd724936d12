// Works out the sweep geometry of a drive from FAT12/16/32 and NTFS boot sectors (and their
// backups) at, 63 sectors after and 63 sectors before the volume's start, or from defaults.
#pragma once

#include <cstdint>
#include <span>

namespace kestory {

bool Fat32BootSectorValid(std::span<const uint8_t> sector);
// A FAT12 or FAT16 boot sector (fixed root directory, 16-bit table size).
bool Fat16BootSectorValid(std::span<const uint8_t> sector);
bool NtfsLikeBootSector(std::span<const uint8_t> sector);

// Fills Drives[drive_index].Sweep (and FsType, StartOffset, EndOffset as the boot sectors found
// say). Leaves the fields as they were when the device does not open.
void DetectSweepGeometry(int32_t drive_index);

}  // namespace kestory

// The few boot-sector fields the sector reader needs to know a volume's size and cluster geometry.
//
// NTFS keeps a 64-bit total-sector count at 0x28. FAT boot sectors keep a 16-bit total at 0x13 or a
// 32-bit total at 0x20; which one applies is told by the extended boot signature (0x28 or 0x29) at
// 0x26 (FAT12/16) or at 0x42 (FAT32), by the type text "FAT12" at 0x36, or, for old floppies
// without an extended block, by the media byte 0xF0 and the geometry (80 cylinders).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kestory {

constexpr size_t kBootSectorBytes = 512;

constexpr size_t kBootOemName = 0x03;            // 8 characters
constexpr size_t kBootBytesPerSector = 0x0B;     // 16-bit
constexpr size_t kBootSectorsPerCluster = 0x0D;  // 8-bit
constexpr size_t kBootTotalSectors16 = 0x13;     // 16-bit
constexpr size_t kBootMediaByte = 0x15;          // 8-bit
constexpr size_t kBootSectorsPerTrack = 0x18;    // 16-bit
constexpr size_t kBootHeads = 0x1A;              // 16-bit
constexpr size_t kBootTotalSectors32 = 0x20;     // 32-bit
constexpr size_t kBootFat16Signature = 0x26;     // 8-bit extended boot signature, FAT12/16
constexpr size_t kBootNtfsTotalSectors = 0x28;   // 64-bit
constexpr size_t kBootFat16TypeText = 0x36;      // 8 characters, blank padded
constexpr size_t kBootFat32Signature = 0x42;     // 8-bit extended boot signature, FAT32
constexpr size_t kBootSignature = 0x1FE;         // 16-bit 0xAA55

constexpr uint16_t kBootSignatureWord = 0xAA55;

constexpr uint8_t kFloppyMediaByte = 0xF0;
constexpr int64_t kFloppyCylinders = 80;

// The total sector count a boot sector gives: the NTFS 64-bit total when it is not zero, else the
// first FAT rule that applies; 0 when none does. Fields outside the span read as 0.
int64_t BootSectorTotalSectors(std::span<const uint8_t> boot);

// True when the OEM name at 0x03 begins with "NTFS".
bool HasNtfsOemName(std::span<const uint8_t> boot);

// Sectors per cluster from the byte at 0x0D. NTFS stores cluster sizes above 64 KiB as a negative
// power of two: a byte above 0x80 means 2^(256 - value) sectors (0xF8 is 256 sectors, 128 KiB with
// 512-byte sectors). Other file systems keep the plain count. 0 for a zero byte, or a shift too
// large to be a cluster.
int64_t SectorsPerClusterOf(std::span<const uint8_t> boot);

// The sector size a boot sector states at 0x0B when the sector carries the 0xAA55 signature and
// the size is a power of two from 512 to 4,096 bytes; 0 otherwise.
uint32_t StatedSectorSize(std::span<const uint8_t> boot);

// Clears the NTFS total at 0x28 (FAT boot sectors hold other fields there).
void ClearNtfsTotal(std::span<uint8_t> boot);
// Writes a total back into the NTFS total field at 0x28.
void StoreNtfsTotal(std::span<uint8_t> boot, int64_t total);

}  // namespace kestory

// The NTFS boot sector (sector 0 of the volume): the test that recognises it, and the geometry the
// engine derives from it.
//
// Layout (little-endian, offsets in the 512-byte sector):
//   0x03  OEM name "NTFS    "              0x0B  bytes per sector (16-bit)
//   0x0D  sectors per cluster (8-bit; above 0x80: 2^(256 - value))
//   0x0E  reserved sectors (16-bit, 0 on NTFS)
//   0x10  number of FATs (8-bit, 0)        0x11  root entries (16-bit, 0)
//   0x13  16-bit total sectors (0)         0x16  sectors per FAT (16-bit, 0)
//   0x18  sectors per track (16-bit)       0x20  32-bit total sectors (0)
//   0x28  total sectors (64-bit)           0x30  cluster of $MFT (64-bit)
//   0x40  MFT record size (signed 8-bit: clusters when positive, 2^-n bytes when negative)
//   0x1FE signature 0xAA55
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace kestory {

constexpr size_t kNtfsBootSectorBytes = 512;

constexpr size_t kNtfsOemName = 0x03;
constexpr size_t kNtfsBytesPerSector = 0x0B;
constexpr size_t kNtfsSectorsPerCluster = 0x0D;
constexpr size_t kNtfsReservedSectors = 0x0E;
constexpr size_t kNtfsFatCount = 0x10;
constexpr size_t kNtfsRootEntries = 0x11;
constexpr size_t kNtfsTotalSectors16 = 0x13;
constexpr size_t kNtfsSectorsPerFat = 0x16;
constexpr size_t kNtfsSectorsPerTrack = 0x18;
constexpr size_t kNtfsTotalSectors32 = 0x20;
constexpr size_t kNtfsTotalSectors = 0x28;
constexpr size_t kNtfsMftCluster = 0x30;
constexpr size_t kNtfsClustersPerMftRecord = 0x40;
constexpr size_t kNtfsSignature = 0x1FE;

constexpr uint16_t kBootSignatureValue = 0xAA55;

// MFT record sizes the engine accepts; anything else is a damaged boot sector.
constexpr int64_t kSmallestMftRecord = 256;
constexpr int64_t kLargestMftRecord = 64 * 1024;

using NtfsBootSectorBytes = std::array<uint8_t, kNtfsBootSectorBytes>;

// True for an NTFS boot sector: the OEM name "NTFS", non-zero sectors per cluster, all FAT-only
// fields zero, and the 0xAA55 signature. The CHS fields (0x18, 0x1A) are not looked at.
bool NtfsBootSectorValid(std::span<const uint8_t> sector);

// The fields of the boot sector that the engine works with.
struct NtfsGeometry {
  int64_t BytesPerSector = 0;
  int64_t SectorsPerCluster = 0;
  int64_t TotalSectors = 0;
  int64_t MftCluster = 0;
  int8_t ClustersPerMftRecord = 0;  // the raw byte at 0x40, signed

  int64_t ClusterBytes() const { return BytesPerSector * SectorsPerCluster; }
};

NtfsGeometry ReadNtfsGeometry(std::span<const uint8_t> sector);

// Bytes per MFT record from the byte at 0x40: a positive value counts clusters, a negative value
// v gives 2^(-v) bytes (0xF6 gives 1,024). 0 when the result is not a power of two within the
// accepted range.
int64_t MftRecordBytes(int8_t clusters_per_record, int64_t cluster_bytes);

// Sector sizes an NTFS volume can have: powers of two from 256 to 4,096 bytes.
bool UsableNtfsSectorSize(int64_t bytes_per_sector);

}  // namespace kestory

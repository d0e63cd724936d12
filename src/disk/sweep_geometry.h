// The geometry of an earlier file system that the cluster sweep works out for a drive (FAT32 and
// NTFS, from boot sectors found at or around the volume's start, or from defaults), and what the
// sweep keeps on the drive for the restore of the files it found. Sector numbers are relative to
// the drive's StartOffset.
#pragma once

#include <cstdint>
#include <vector>

namespace kestory {

// An NTFS extension record met by the sweep: its own number, the base record it belongs to, the
// size of its first $DATA and a copy of the record (fix-ups applied).
struct ExtensionRecord {
  int32_t RecordNo = 0;
  int32_t VolumeKey = 0;     // whose record numbers these are (see SweptNtfsVolumeKey)
  int32_t BaseRecordNo = 0;  // low 32 bits of the base reference
  int64_t DataSize = 0;
  std::vector<uint8_t> Record;
};

// One run of an MFT's $DATA: VCN, logical cluster and length in clusters.
struct SweptMftRun {
  int64_t Vcn = 0;
  int64_t Cluster = 0;
  int64_t Clusters = 0;
};

// An NTFS volume that a "$MFT" record met by the sweep tells of. Start is the device byte offset
// of its cluster 0, -1 while nothing else agrees with the record (a boot sector at that start, or
// the MFT and its mirror where the record places them).
struct SweptNtfsVolume {
  int64_t SightedAt = 0;  // device byte offset of the first "$MFT" record met for it
  int64_t ClusterBytes = 0;
  int64_t MftCluster = 0;
  int64_t MirrorCluster = 0;  // 0: record 1 ($MFTMirr) was not readable
  int64_t Start = -1;
  int64_t ClusterTotal = 0;  // from its boot sector; 0 when none was read
  std::vector<SweptMftRun> MftRuns;
};

struct SweepGeometry {
  uint32_t SectorBytes = 512;
  int64_t TotalSectors = 0;

  int64_t FatClusterCount = 0;
  uint32_t FatSectorsPerCluster = 0;  // 0: no usable FAT geometry
  int64_t FatDataStart = 0;           // sector of cluster 2
  uint32_t FatRootCluster = 0;
  uint8_t FatCount = 0;
  uint16_t FatReserved = 0;
  uint32_t FatSize = 0;  // sectors per allocation table
  // Width of the allocation-table entries: 12 and 16 come from a FAT12/16 boot sector, whose root
  // directory is the fixed region of FatRootSectors sectors just before FatDataStart.
  uint8_t FatBits = 32;
  uint32_t FatRootSectors = 0;
  // One flag per cluster: a catalogued swept FAT file starts there (grown on demand).
  std::vector<bool> ClusterClaims;
  bool FatBootFound = false;  // while set, the allocation tables are consulted

  bool NtfsBootFound = false;
  int64_t NtfsClusterTotal = 0;
  uint32_t NtfsSectorsPerCluster = 0;
  int32_t NtfsRecordBytes = 1024;
  std::vector<ExtensionRecord> ExtensionRecords;
  // Start sectors of the chunks where a "$MFT" record with $STANDARD_INFORMATION was met.
  std::vector<int64_t> MftSightings;
  // The volumes those records tell of, each once, in the order met, and how many such records
  // were weighed (each costs a few reads; a hostile area cannot make the sweep read for each).
  std::vector<SweptNtfsVolume> NtfsVolumes;
  int32_t NtfsVolumeProbes = 0;
};

}  // namespace kestory

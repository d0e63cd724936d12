// The cluster size and data start of an old FAT volume told by the directory starts the sweep met,
// for volumes whose FAT32 boot sector and its backup are gone.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "disk/sweep_geometry.h"
#include "sweep/sweep_context.h"

namespace kestory {

struct FatDataArea {
  uint32_t SectorsPerCluster = 0;
  int64_t DataStart = 0;  // sector of cluster 2
  int32_t Agreeing = 0;   // directory starts that lie where this layout puts them
};

// The layout most directory starts agree on: a directory at cluster c lies at sector
// DataStart + (c - 2) x SectorsPerCluster. Sectors per cluster is a power of two from 1 to 128,
// and clusters hold at most 65,536 bytes of sector_bytes each; the data start lies inside the
// volume's total_sectors. At least two starts must agree, and a tie between two layouts decides
// nothing.
std::optional<FatDataArea> VoteFatDataArea(std::span<const DirectorySighting> sightings,
                                           int64_t total_sectors, uint32_t sector_bytes);

// Without a FAT32 boot sector: takes the layout the sightings agree on into the geometry (sectors
// per cluster, data start, cluster count). False, and the geometry unchanged, when they agree on
// none or a boot sector was found.
bool AdoptSightedFatDataArea(std::span<const DirectorySighting> sightings, SweepGeometry& geometry);

}  // namespace kestory

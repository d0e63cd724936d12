/*
 * Recovers an old FAT volume's cluster size and data start from sightings of directory starts,
 * each a sector and the cluster number it claims. VoteFatDataArea drops out-of-range and repeated
 * sightings. Then, for each power-of-two cluster size, it computes the data start each sighting
 * implies and counts how many agree; the best count wins unless it is tied.
 * AdoptSightedFatDataArea writes the result into the geometry only when no boot sector was found.
 */
#include "sweep/fat_data_start.h"

#include <algorithm>
#include <vector>

namespace kestory {
namespace {

constexpr uint32_t kFirstDataCluster = 2;
// FAT32 cluster numbers have 28 bits.
constexpr uint32_t kClusterNumberLimit = 0x10000000;
constexpr uint32_t kLargestSectorsPerCluster = 128;
constexpr int64_t kLargestClusterBytes = 65536;

}  // namespace

std::optional<FatDataArea> VoteFatDataArea(std::span<const DirectorySighting> sightings,
                                           int64_t total_sectors, uint32_t sector_bytes) {
  // A zero sector size or an empty volume yields no layout.
  if (sector_bytes == 0 || total_sectors <= 0)
    return std::nullopt;
  // The same place met twice (a stretch read again) counts once.
  std::vector<DirectorySighting> places;
  for (const DirectorySighting& s : sightings) {
    if (s.Sector >= 0 && s.Sector < total_sectors && s.Cluster >= kFirstDataCluster &&
        s.Cluster < kClusterNumberLimit) {
      places.push_back(s);
    }
  }
  // Sorting and unique rely on DirectorySighting's ordering and equality, so exact repeats
  // collapse into one sighting.
  std::sort(places.begin(), places.end());
  places.erase(std::unique(places.begin(), places.end()), places.end());

  // For each cluster size, every sighting names a data start; equal data starts are sightings
  // that agree (two of them at the same cluster would be the same place).
  std::optional<FatDataArea> best;
  bool tie = false;
  std::vector<int64_t> starts;
  // Sizes run 1, 2, 4 up to 128 sectors and stop once a cluster would exceed 65,536 bytes; with
  // 4096-byte sectors, the last size tried is 16.
  for (uint32_t per_cluster = 1; per_cluster <= kLargestSectorsPerCluster; per_cluster *= 2) {
    if (int64_t{per_cluster} * sector_bytes > kLargestClusterBytes)
      break;
    starts.clear();
    for (const DirectorySighting& s : places) {
      // Example: a directory at sector 10,000 claiming cluster 100, with 8 sectors per cluster,
      // implies a data start of 10,000 - 98 × 8 = 9,216.
      const int64_t start =
          s.Sector - (int64_t{s.Cluster} - kFirstDataCluster) * int64_t{per_cluster};
      if (start >= 0)
        starts.push_back(start);
    }
    std::sort(starts.begin(), starts.end());
    for (size_t i = 0; i < starts.size();) {
      size_t j = i;
      while (j < starts.size() && starts[j] == starts[i])
        ++j;
      const auto agreeing = static_cast<int32_t>(j - i);
      if (agreeing >= 2) {
        // A strictly larger count replaces the best and clears any earlier tie; an equal count
        // from another start or size marks a tie.
        if (!best || agreeing > best->Agreeing) {
          best = FatDataArea{per_cluster, starts[i], agreeing};
          tie = false;
        } else if (agreeing == best->Agreeing) {
          tie = true;
        }
      }
      i = j;
    }
  }
  if (tie)
    return std::nullopt;
  return best;
}

bool AdoptSightedFatDataArea(std::span<const DirectorySighting> sightings,
                             SweepGeometry& geometry) {
  // A found boot sector's layout is kept.
  if (geometry.FatBootFound)
    return false;
  const std::optional<FatDataArea> area =
      VoteFatDataArea(sightings, geometry.TotalSectors, geometry.SectorBytes);
  if (!area)
    return false;
  geometry.FatSectorsPerCluster = area->SectorsPerCluster;
  geometry.FatDataStart = area->DataStart;
  // The cluster count is capped at the 28-bit cluster-number limit.
  geometry.FatClusterCount = std::min<int64_t>(
      (geometry.TotalSectors - area->DataStart) / area->SectorsPerCluster, kClusterNumberLimit);
  return true;
}

}  // namespace kestory

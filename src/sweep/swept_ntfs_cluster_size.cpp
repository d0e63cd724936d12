/*
 * Picks the sectors per cluster used to restore a swept NTFS file, from its allocated size and
 * cluster count, checked against its data size.
 */
#include "sweep/swept_ntfs_cluster_size.h"

namespace kestory {
namespace {

constexpr int64_t kLargestGuess = 128;

// The next of the cluster sizes NTFS formats with: 4, 8, 16, ... 128 sectors.
int64_t RaiseToClusterSize(int64_t sectors) {
  // Starting at 4 turns any smaller guess into 4, including 0 when the allocated size is unknown.
  int64_t size = 4;
  while (size < sectors && size < kLargestGuess)
    size *= 2;
  return size;
}

// True when clusters of sectors x sector_bytes hold size bytes.
bool Holds(int64_t clusters, int64_t sectors, uint32_t sector_bytes, int64_t size) {
  // The 128-bit product cannot overflow for any int64 inputs.
  const unsigned __int128 bytes = static_cast<unsigned __int128>(clusters) *
                                  static_cast<unsigned __int128>(sectors) * sector_bytes;
  return bytes >= static_cast<unsigned __int128>(size < 0 ? 0 : size);
}

}  // namespace

uint32_t GuessClusterSectors(int64_t allocated, int64_t clusters, uint32_t sector_bytes,
                             int64_t size, uint32_t geometry_sectors) {
  if (clusters <= 0 || sector_bytes == 0)
    return 0;
  const int64_t per_cluster = allocated > 0 ? allocated / clusters / sector_bytes : 0;
  int64_t sectors = RaiseToClusterSize(per_cluster);
  // For example, allocated unknown, 3 clusters, 512-byte sectors and size 10,000 give 4 sectors.
  // That is 6,144 bytes, too few, so the guess becomes 8 sectors (12,288 bytes).
  if (!Holds(clusters, sectors, sector_bytes, size))
    sectors *= 2;
  if (geometry_sectors != 0 && Holds(clusters, sectors, sector_bytes, size) &&
      Holds(clusters, geometry_sectors, sector_bytes, size))
    sectors = geometry_sectors;
  return static_cast<uint32_t>(sectors);
}

}  // namespace kestory

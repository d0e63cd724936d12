// The region list of one disk while the drive list is built: partition borders cut it, listed
// volumes mark their extents used, and what stays unused becomes an "Unallocated" drive.
#include <algorithm>
#include <limits>

#include "disk/drives.h"

namespace kestory {
namespace {

// start + length without running past the largest offset.
int64_t RegionEnd(int64_t start, int64_t length) {
  if (length > 0 && start > std::numeric_limits<int64_t>::max() - length) {
    return std::numeric_limits<int64_t>::max();
  }
  return start + length;
}

}  // namespace

void MarkDiskRegion(std::vector<DiskRegion>& regions, int64_t start, int64_t length, bool used) {
  std::stable_sort(regions.begin(), regions.end(),
                   [](const DiskRegion& a, const DiskRegion& b) { return a.Start < b.Start; });
  auto found = std::find_if(regions.begin(), regions.end(), [start](const DiskRegion& region) {
    return region.Start <= start && start < RegionEnd(region.Start, region.Length);
  });
  const DiskRegion marked{start, length, used};
  if (found == regions.end()) {
    regions.push_back(marked);
    return;
  }
  const DiskRegion region = *found;
  if (region.Used)
    return;

  if (region.Start == start) {
    *found = marked;
    if (length < region.Length) {
      regions.push_back({RegionEnd(start, length), region.Length - length, region.Used});
    }
    return;
  }
  // The region starts before the marked range: it ends where the range starts, and whatever
  // of it lies after the range stays a region of its own.
  const int64_t region_end = RegionEnd(region.Start, region.Length);
  const int64_t marked_end = RegionEnd(start, length);
  found->Length = start - region.Start;
  if (marked_end < region_end)
    regions.push_back({marked_end, region_end - marked_end, region.Used});
  regions.push_back(marked);
}

}  // namespace kestory

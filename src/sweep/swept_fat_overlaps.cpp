#include "sweep/swept_fat_overlaps.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "catalogue/catalogue.h"
#include "disk/drive_info.h"
#include "fat/fat_placement.h"
#include "sweep/sweep_context.h"
#include "sweep/swept_fat_table.h"

namespace kestory {
namespace {

constexpr int64_t kFirstDataCluster = 2;
// How many later-starting runs one run is compared with; what lies past the last one compared
// counts as lost (a hostile volume cannot make the pass quadratic).
constexpr size_t kMostNeighbours = 256;

// The clusters of the swept volume as the tables found say they are now; without tables every
// cluster is free.
class SweptClusters : public FatClusterMap {
 public:
  explicit SweptClusters(const SweepGeometry& geometry)
      : limit_(geometry.FatClusterCount + kFirstDataCluster), tables_(geometry.FatBootFound) {}
  bool IsDataCluster(int64_t cluster) const override {
    return cluster >= kFirstDataCluster && cluster < limit_;
  }
  uint32_t TableEntry(int64_t cluster) override {
    return tables_ ? SweepFatNext(static_cast<uint32_t>(cluster), true) : 0;
  }

 private:
  int64_t limit_;
  bool tables_;
};

struct Stretch {
  int64_t first = 0;
  int64_t end = 0;  // one past the last cluster
};

// One run of a file's placement, with what decides who keeps a shared cluster.
struct ClaimedRun {
  size_t file = 0;
  Stretch clusters;
  DateTime created = 0;
};

// Clusters of `within` that the stretches cover (they may overlap one another).
int64_t CoveredClusters(std::vector<Stretch> stretches, const std::vector<Stretch>& within) {
  std::sort(stretches.begin(), stretches.end(),
            [](const Stretch& a, const Stretch& b) { return a.first < b.first; });
  int64_t covered = 0;
  for (const Stretch& part : within) {
    int64_t reach = part.first;
    for (const Stretch& s : stretches) {
      const int64_t from = std::max(s.first, reach);
      const int64_t to = std::min(s.end, part.end);
      if (to > from) {
        covered += to - from;
        reach = to;
      }
    }
  }
  return covered;
}

// The first `leading` clusters of the placement, in file order.
std::vector<Stretch> LeadingStretches(const FatPlacement& placement) {
  std::vector<Stretch> leading;
  int64_t left = placement.Leading;
  for (const FatClusterRun& run : placement.Runs) {
    if (left <= 0)
      break;
    const int64_t count = std::min(left, run.Count);
    leading.push_back({run.First, run.First + count});
    left -= count;
  }
  return leading;
}

}  // namespace

void RateOverlappingSweptFatEntries(SweepContext& context) {
  const SweepGeometry& geometry = context.Drive->Sweep;
  const int64_t cluster_bytes = int64_t{geometry.FatSectorsPerCluster} * geometry.SectorBytes;
  if (cluster_bytes <= 0)
    return;
  std::vector<int32_t> positions;
  std::vector<FatDeletedFile> files;
  for (int32_t i = context.FirstEntry; i < CatalogueCount; ++i) {
    const FileInfo& entry = Catalogue[i];
    if (entry.Kind != SweptFatEntry || entry.Exists || entry.Size <= 0 ||
        entry.DataStart < kFirstDataCluster || entry.Status <= 0)
      continue;
    positions.push_back(i);
    files.push_back(DescribeFatDeletedFile(entry, i, 0, cluster_bytes));
  }
  if (files.empty())
    return;
  SweptClusters clusters(geometry);
  const std::vector<FatPlacement> placements = PlaceFatFiles(clusters, files);

  std::vector<ClaimedRun> runs;
  for (size_t f = 0; f < placements.size(); ++f) {
    for (const FatClusterRun& run : placements[f].Runs)
      runs.push_back({f, {run.First, run.First + run.Count}, Catalogue[positions[f]].Created});
  }
  std::sort(runs.begin(), runs.end(), [](const ClaimedRun& a, const ClaimedRun& b) {
    return a.clusters.first < b.clusters.first;
  });
  std::vector<std::vector<Stretch>> lost(files.size());
  for (size_t a = 0; a < runs.size(); ++a) {
    size_t compared = 0;
    for (size_t b = a + 1; b < runs.size() && runs[b].clusters.first < runs[a].clusters.end; ++b) {
      if (runs[b].file == runs[a].file)
        continue;
      if (++compared > kMostNeighbours) {
        lost[runs[a].file].push_back({runs[b].clusters.first, runs[a].clusters.end});
        break;
      }
      const Stretch shared{runs[b].clusters.first,
                           std::min(runs[a].clusters.end, runs[b].clusters.end)};
      if (runs[b].created >= runs[a].created)
        lost[runs[a].file].push_back(shared);
      if (runs[a].created >= runs[b].created)
        lost[runs[b].file].push_back(shared);
    }
  }
  for (size_t f = 0; f < files.size(); ++f) {
    if (files[f].Clusters <= 0)
      continue;
    const int64_t held =
        placements[f].Leading - CoveredClusters(lost[f], LeadingStretches(placements[f]));
    FileInfo& entry = Catalogue[positions[f]];
    entry.Status = static_cast<int8_t>(std::min<int64_t>(
        entry.Status, std::max<int64_t>(0, held) * kStatusExcellent / files[f].Clusters));
  }
}

}  // namespace kestory

#include "fat/fat_placement.h"

#include <algorithm>
#include <numeric>
#include <unordered_map>

#include "catalogue/scan_session.h"

namespace kestory {

namespace {

constexpr double kSecondsPerDay = 86400.0;
// The creation time's fine byte counts 10-ms steps; the last-write time is kept in 2-s steps.
constexpr double kFineStepDays = 0.01 / kSecondsPerDay;
constexpr double kLastWriteStepDays = 2.0 / kSecondsPerDay;
// A file passes over at most this many clusters; past them its data is not looked for (a first
// cluster followed by a nearly full volume would otherwise read the whole table).
constexpr int64_t kMostPassedOver = 65536;
// More files than this with exactly the same write time are a crowd, not files written together.
constexpr size_t kMostWrittenTogether = 64;

void Append(FatPlacement& placement, int64_t cluster) {
  if (!placement.Runs.empty()) {
    FatClusterRun& last = placement.Runs.back();
    if (last.First + last.Count == cluster) {
      ++last.Count;
      ++placement.Placed;
      return;
    }
  }
  placement.Runs.push_back({cluster, 1});
  ++placement.Placed;
}

// Which files were written at the same time as another one: only their clusters need to be
// looked up while others are placed.
std::vector<bool> HavePartners(const std::vector<FatDeletedFile>& files) {
  std::vector<size_t> order(files.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::sort(order.begin(), order.end(),
            [&](size_t a, size_t b) { return files[a].WriteStart < files[b].WriteStart; });
  std::vector<bool> partnered(files.size(), false);
  std::vector<bool> crowd(files.size(), false);
  for (size_t i = 0; i < order.size();) {
    size_t same = i + 1;
    while (same < order.size() && files[order[same]].WriteStart == files[order[i]].WriteStart &&
           files[order[same]].WriteEnd == files[order[i]].WriteEnd)
      ++same;
    if (same - i > kMostWrittenTogether) {
      for (size_t k = i; k < same; ++k)
        crowd[order[k]] = true;
    }
    i = same;
  }
  DateTime latest_end = 0;
  for (size_t i = 0; i < order.size(); ++i) {
    const FatDeletedFile& file = files[order[i]];
    if (i > 0 && latest_end >= file.WriteStart) {
      partnered[order[i]] = true;
    }
    if (i + 1 < order.size() && files[order[i + 1]].WriteStart <= file.WriteEnd)
      partnered[order[i]] = true;
    latest_end = i == 0 ? file.WriteEnd : std::max(latest_end, file.WriteEnd);
  }
  for (size_t i = 0; i < files.size(); ++i) {
    if (!files[i].TimeKnown || crowd[i])
      partnered[i] = false;
  }
  return partnered;
}

class Placer {
 public:
  Placer(FatVolume& volume, const std::vector<FatDeletedFile>& files)
      : volume_(volume), files_(files), partnered_(HavePartners(files)) {}

  std::vector<FatPlacement> PlaceAll() {
    std::vector<FatPlacement> placements(files_.size());
    std::vector<size_t> order;
    for (size_t i = 0; i < files_.size(); ++i) {
      const FatDeletedFile& file = files_[i];
      if (file.Clusters <= 0 || !volume_.IsDataCluster(file.FirstCluster) ||
          volume_.ReadFatEntry(file.FirstCluster) != 0)
        continue;
      order.push_back(i);
      if (partnered_[i])
        first_clusters_.emplace(file.FirstCluster, i);
    }
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
      return files_[a].FirstCluster < files_[b].FirstCluster;
    });
    for (size_t index : order) {
      if (StopRequested)
        break;
      placements[index] = Place(index);
    }
    return placements;
  }

 private:
  // True when the cluster belongs to a file written together with file `index`.
  bool PartnerHolds(size_t index, int64_t cluster) const {
    const FatDeletedFile& file = files_[index];
    const auto starts = first_clusters_.equal_range(cluster);
    for (auto it = starts.first; it != starts.second; ++it) {
      if (it->second != index && WrittenTogether(file, files_[it->second]))
        return true;
    }
    const auto placed = placed_by_.find(cluster);
    return placed != placed_by_.end() && placed->second != index &&
           WrittenTogether(file, files_[placed->second]);
  }

  FatPlacement Place(size_t index) {
    const FatDeletedFile& file = files_[index];
    const bool partnered = partnered_[index];
    FatPlacement placement;
    Append(placement, file.FirstCluster);
    placement.Leading = 1;
    bool leading = true;
    int64_t passed_over = 0;
    for (int64_t cluster = file.FirstCluster + 1;
         placement.Placed < file.Clusters && passed_over <= kMostPassedOver; ++cluster) {
      if (!volume_.IsDataCluster(cluster))
        break;
      if (volume_.ReadFatEntry(cluster) != 0 || (partnered && PartnerHolds(index, cluster))) {
        leading = false;
        ++passed_over;
        continue;
      }
      Append(placement, cluster);
      if (leading)
        ++placement.Leading;
    }
    if (partnered) {
      for (const FatClusterRun& run : placement.Runs) {
        for (int64_t cluster = run.First; cluster < run.First + run.Count; ++cluster)
          placed_by_.emplace(cluster, index);
      }
    }
    return placement;
  }

  FatVolume& volume_;
  const std::vector<FatDeletedFile>& files_;
  std::vector<bool> partnered_;
  std::unordered_multimap<int64_t, size_t> first_clusters_;
  std::unordered_map<int64_t, size_t> placed_by_;
};

}  // namespace

FatDeletedFile DescribeFatDeletedFile(const FileInfo& entry, int32_t position, uint8_t created_fine,
                                      int64_t cluster_bytes) {
  FatDeletedFile file;
  file.Position = position;
  file.FirstCluster = entry.DataStart;
  file.Clusters = cluster_bytes > 0 ? (entry.Size + cluster_bytes - 1) / cluster_bytes : 0;
  file.WriteStart = entry.Created + created_fine * kFineStepDays;
  file.WriteEnd = std::max(file.WriteStart, entry.Modified + kLastWriteStepDays);
  file.TimeKnown = entry.Created != 0;
  return file;
}

bool WrittenTogether(const FatDeletedFile& a, const FatDeletedFile& b) {
  return a.FirstCluster != b.FirstCluster && a.WriteStart <= b.WriteEnd &&
         b.WriteStart <= a.WriteEnd;
}

std::vector<FatPlacement> PlaceFatFiles(FatVolume& volume,
                                        const std::vector<FatDeletedFile>& files) {
  return Placer(volume, files).PlaceAll();
}

std::vector<int64_t> PlacementExtents(const FatPlacement& placement) {
  std::vector<int64_t> extents;
  extents.reserve(placement.Runs.size() * 2);
  for (const FatClusterRun& run : placement.Runs) {
    extents.push_back(run.First);
    extents.push_back(run.Count);
  }
  return extents;
}

}  // namespace kestory

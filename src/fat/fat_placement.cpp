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
// Files placed together are looked up for each cluster they take: a larger group keeps the plain
// placements.
constexpr size_t kMostPlacedTogether = 256;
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

// The plain placement: the file runs on over the free clusters after its first one, passing over
// allocated ones (live files own them now). Reading a deleted file contiguously is this.
FatPlacement PlainPlacement(FatClusterMap& volume, const FatDeletedFile& file) {
  FatPlacement placement;
  Append(placement, file.FirstCluster);
  placement.Leading = 1;
  bool leading = true;
  int64_t passed_over = 0;
  for (int64_t cluster = file.FirstCluster + 1;
       placement.Placed < file.Clusters && passed_over <= kMostPassedOver; ++cluster) {
    if (!volume.IsDataCluster(cluster))
      break;
    if (volume.TableEntry(cluster) != 0) {
      leading = false;
      ++passed_over;
      continue;
    }
    Append(placement, cluster);
    if (leading)
      ++placement.Leading;
  }
  return placement;
}

class DisjointSets {
 public:
  explicit DisjointSets(size_t count) : parent_(count) {
    std::iota(parent_.begin(), parent_.end(), size_t{0});
  }
  size_t Find(size_t item) {
    while (parent_[item] != item) {
      parent_[item] = parent_[parent_[item]];
      item = parent_[item];
    }
    return item;
  }
  void Join(size_t a, size_t b) { parent_[Find(a)] = Find(b); }

 private:
  std::vector<size_t> parent_;
};

class Placer {
 public:
  Placer(FatClusterMap& volume, const std::vector<FatDeletedFile>& files)
      : volume_(volume), files_(files), partnered_(HavePartners(files)) {}

  std::vector<FatPlacement> PlaceAll() {
    std::vector<FatPlacement> placements(files_.size());
    std::vector<size_t> placed;
    for (size_t i = 0; i < files_.size(); ++i) {
      const FatDeletedFile& file = files_[i];
      if (file.Clusters <= 0 || !volume_.IsDataCluster(file.FirstCluster) ||
          volume_.TableEntry(file.FirstCluster) != 0)
        continue;
      placed.push_back(i);
      starts_.emplace(file.FirstCluster, i);
    }
    for (size_t index : placed) {
      if (StopRequested)
        return placements;
      placements[index] = PlainPlacement(volume_, files_[index]);
    }
    // Files written together whose plain placements run over one another's first clusters: the
    // plain reading cannot be right for them, so they are placed together.
    DisjointSets sets(files_.size());
    std::vector<bool> tangled(files_.size(), false);
    for (size_t index : placed) {
      if (!partnered_[index])
        continue;
      for (const FatClusterRun& run : placements[index].Runs) {
        for (int64_t cluster = run.First; cluster < run.First + run.Count; ++cluster) {
          const auto found = starts_.equal_range(cluster);
          for (auto it = found.first; it != found.second; ++it) {
            const size_t other = it->second;
            if (other == index || !partnered_[other] ||
                !WrittenTogether(files_[index], files_[other]))
              continue;
            sets.Join(index, other);
            tangled[index] = tangled[other] = true;
          }
        }
      }
    }
    std::unordered_map<size_t, std::vector<size_t>> groups;
    for (size_t index : placed) {
      if (tangled[index])
        groups[sets.Find(index)].push_back(index);
    }
    for (auto& [root, group] : groups) {
      if (StopRequested)
        break;
      std::sort(group.begin(), group.end(), [&](size_t a, size_t b) {
        return files_[a].FirstCluster < files_[b].FirstCluster;
      });
      std::vector<FatPlacement> together;
      if (group.size() <= kMostPlacedTogether && PlaceTogether(group, together)) {
        for (size_t k = 0; k < group.size(); ++k)
          placements[group[k]] = std::move(together[k]);
      }
    }
    return placements;
  }

 private:
  // Places the files of a group (sorted by first cluster) over the free clusters from the first
  // one on, as files written one after another into ascending free clusters leave them: a file's
  // first cluster is its own; every other free cluster goes on with the file of the cluster
  // before it while that one needs more, else to the earliest started file that still does.
  // False when the group's files cannot all be placed that way (a free cluster none of the group
  // can take before the next one starts, the first cluster of another deleted file that is not
  // older than the group, the end of the volume): the plain placements stay.
  //
  // A cluster after a file's first one is certainly the file's only while no other file of the
  // group that has started still needs clusters: otherwise it may as well be that file's. The
  // leading run ends at the first cluster that is not certain.
  bool PlaceTogether(const std::vector<size_t>& group, std::vector<FatPlacement>& result) {
    const size_t count = group.size();
    for (size_t k = 1; k < count; ++k) {
      if (files_[group[k]].FirstCluster == files_[group[k - 1]].FirstCluster)
        return false;
    }
    result.assign(count, FatPlacement{});
    DateTime group_start = files_[group[0]].WriteStart;
    for (size_t index : group)
      group_start = std::min(group_start, files_[index].WriteStart);
    std::vector<bool> leading(count, true);
    size_t next_start = 0;  // the next file of the group to start
    size_t previous = count;
    int64_t passed_over = 0;
    size_t complete = 0;
    auto needs = [&](size_t k) { return result[k].Placed < files_[group[k]].Clusters; };
    auto others_need = [&](size_t taker) {
      for (size_t k = 0; k < next_start; ++k) {
        if (k != taker && needs(k))
          return true;
      }
      return false;
    };
    for (int64_t cluster = files_[group[0]].FirstCluster; complete < count; ++cluster) {
      if (StopRequested || !volume_.IsDataCluster(cluster) || passed_over > kMostPassedOver)
        return false;
      if (volume_.TableEntry(cluster) != 0) {
        ++passed_over;
        continue;
      }
      size_t taker = count;
      if (next_start < count && cluster == files_[group[next_start]].FirstCluster) {
        taker = next_start++;
        result[taker].Leading = 1;
      } else {
        if (!OlderThanGroup(cluster, group_start))
          return false;  // a deleted file as new as the group's begins here
        if (previous < count && needs(previous)) {
          taker = previous;
        } else {
          for (size_t k = 0; k < next_start; ++k) {
            if (needs(k)) {
              taker = k;
              break;
            }
          }
        }
        if (taker == count)
          return false;  // a free cluster that none of the group explains
        const FatClusterRun& last = result[taker].Runs.back();
        if (leading[taker] && last.First + last.Count == cluster && !others_need(taker))
          ++result[taker].Leading;
        else
          leading[taker] = false;
      }
      Append(result[taker], cluster);
      if (!needs(taker))
        ++complete;
      previous = taker;
    }
    return true;
  }

  // True when no deleted file begins at the cluster, or only files written before the group
  // began (whose clusters the group's files may have taken).
  bool OlderThanGroup(int64_t cluster, DateTime group_start) const {
    const auto found = starts_.equal_range(cluster);
    for (auto it = found.first; it != found.second; ++it) {
      const FatDeletedFile& file = files_[it->second];
      if (!file.TimeKnown || file.WriteEnd >= group_start)
        return false;
    }
    return true;
  }

  FatClusterMap& volume_;
  const std::vector<FatDeletedFile>& files_;
  std::vector<bool> partnered_;
  std::unordered_multimap<int64_t, size_t> starts_;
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

std::vector<FatPlacement> PlaceFatFiles(FatClusterMap& map,
                                        const std::vector<FatDeletedFile>& files) {
  return Placer(map, files).PlaceAll();
}

std::vector<FatPlacement> PlaceFatFiles(FatVolume& volume,
                                        const std::vector<FatDeletedFile>& files) {
  class VolumeClusters : public FatClusterMap {
   public:
    explicit VolumeClusters(FatVolume& volume) : volume_(volume) {}
    bool IsDataCluster(int64_t cluster) const override { return volume_.IsDataCluster(cluster); }
    uint32_t TableEntry(int64_t cluster) override { return volume_.ReadFatEntry(cluster); }

   private:
    FatVolume& volume_;
  };
  VolumeClusters clusters(volume);
  return PlaceFatFiles(clusters, files);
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

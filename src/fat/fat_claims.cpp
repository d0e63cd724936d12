#include "fat/fat_claims.h"

#include <algorithm>

#include "app/text_ids.h"
#include "app/texts.h"
#include "catalogue/catalogue.h"

namespace kestory {

namespace {

constexpr int32_t kProgressStep = 100;
// The highest status of a file whose first cluster is lost: the top of Poor.
constexpr int64_t kShadowedMost = 30;

std::string FullName(const FileInfo& entry) {
  return std::string(entry.Path.view()) + std::string(entry.Name.view());
}

void ProcessFrontEndMessages() {
  if (FrontEnd* front_end = CurrentFrontEnd())
    front_end->ProcessMessages();
}

// A file whose first cluster a live file holds now has lost its beginning, but the clusters after
// it may still hold the rest (live one-cluster files written over the start of a large deleted
// one). It is rated by the share of its clusters, read in place from its first one, that are
// free and claimed by no other deleted file, and never above Poor: without its first cluster it
// does not open as it was. The copy reads it in place.
int8_t RateShadowedFile(FatVolume& volume, const FatClaimList& claims, const FatDeletedFile& file,
                        FileInfo& entry) {
  if (file.Clusters <= 0 || !volume.IsDataCluster(file.FirstCluster))
    return kStatusOverwritten;
  const int64_t end = std::min(file.FirstCluster + file.Clusters, volume.ClusterLimit());
  int64_t owned = 0;
  for (int64_t cluster = file.FirstCluster; cluster < end; ++cluster) {
    if (StopRequested)
      break;
    if (volume.ReadFatEntry(cluster) == 0 && claims.FirstContaining(cluster) == nullptr)
      ++owned;
  }
  if (owned == 0)
    return kStatusOverwritten;
  delete entry.DataExtents;
  entry.DataExtents = new std::vector<int64_t>{file.FirstCluster, end - file.FirstCluster};
  return static_cast<int8_t>(std::clamp<int64_t>(owned * 100 / file.Clusters, 1, kShadowedMost));
}

}  // namespace

void FatClaimList::Append(TClustInfo claim) {
  claims_.push_back(std::move(claim));
}

void FatClaimList::NoteFile(const FatDeletedFile& file, uint8_t created_fine) {
  files_.push_back(file);
  fine_.push_back(created_fine);
}

void FatClaimList::Sort() {
  std::stable_sort(claims_.begin(), claims_.end(), [](const TClustInfo& a, const TClustInfo& b) {
    if (a.Created != b.Created)
      return a.Created > b.Created;
    if (a.CreatedFine != b.CreatedFine)
      return a.CreatedFine > b.CreatedFine;
    if (a.FirstCluster != b.FirstCluster)
      return a.FirstCluster < b.FirstCluster;
    return a.RunLength > b.RunLength;
  });
  first_claims_.clear();
  for (size_t i = 0; i < claims_.size(); ++i) {
    const TClustInfo& claim = claims_[i];
    // Give this claim the parts of its run that no earlier claim holds.
    int64_t cluster = claim.FirstCluster;
    const int64_t end = claim.FirstCluster + claim.RunLength;
    while (cluster < end) {
      auto next = first_claims_.upper_bound(cluster);
      if (next != first_claims_.begin()) {
        const auto held = std::prev(next);
        if (held->second.End > cluster) {
          cluster = held->second.End;
          continue;
        }
      }
      const int64_t gap_end = next == first_claims_.end() ? end : std::min(end, next->first);
      first_claims_.emplace(cluster, Span{gap_end, i});
      cluster = gap_end;
    }
  }
}

const TClustInfo* FatClaimList::FirstContaining(int64_t cluster) const {
  auto next = first_claims_.upper_bound(cluster);
  if (next == first_claims_.begin())
    return nullptr;
  const auto held = std::prev(next);
  return cluster < held->second.End ? &claims_[held->second.Claim] : nullptr;
}

void FatClaimList::Clear() {
  claims_.clear();
  first_claims_.clear();
  files_.clear();
  fine_.clear();
  overwritten_.clear();
}

int64_t FatFileClusters(int64_t size, int64_t cluster_bytes) {
  if (size <= 0 || cluster_bytes <= 0)
    return 0;
  return (size + cluster_bytes - 1) / cluster_bytes;
}

int64_t CountFreeRun(FatVolume& volume, int64_t first_cluster, int64_t limit) {
  int64_t run = 0;
  for (int64_t cluster = first_cluster; run < limit; ++cluster, ++run) {
    if (StopRequested || !volume.IsDataCluster(cluster) || volume.ReadFatEntry(cluster) != 0)
      break;
  }
  return run;
}

int8_t EstimateFatFile(FatVolume& volume, const FileInfo& entry, int32_t position,
                       uint8_t created_fine, FatClaimList& claims) {
  if (entry.Size == 0)
    return kStatusExcellent;
  const int64_t clusters = FatFileClusters(entry.Size, volume.ClusterBytes());
  const int64_t run = CountFreeRun(volume, entry.DataStart, clusters);
  claims.NoteFile(DescribeFatDeletedFile(entry, position, created_fine, volume.ClusterBytes()),
                  created_fine);
  return static_cast<int8_t>(run * 100 / clusters);
}

void ClaimPlacement(FatClaimList& claims, const FatPlacement& placement, const FileInfo& entry,
                    uint8_t created_fine, int32_t position) {
  for (const FatClusterRun& run : placement.Runs) {
    claims.Append(TClustInfo{run.First, static_cast<int32_t>(run.Count), FullName(entry),
                             entry.Created, created_fine, position});
  }
}

int64_t OwnedLeadingClusters(const FatClaimList& claims, const FatDeletedFile& file,
                             const FatPlacement& placement) {
  int64_t owned = 0;
  for (int64_t cluster = file.FirstCluster; cluster < file.FirstCluster + placement.Leading;
       ++cluster) {
    const TClustInfo* holder = claims.FirstContaining(cluster);
    if (holder != nullptr && holder->Position == file.Position)
      ++owned;
  }
  return owned;
}

void AnalyzeFatClaims(int32_t first, int32_t end, FatVolume& volume, FatClaimList& claims,
                      TScanThread* scan) {
  ReportLog(scan, UiText(text::kAnalyzing));
  const std::vector<FatDeletedFile>& files = claims.Files();
  const std::vector<FatPlacement> placements = PlaceFatFiles(volume, files);
  // Each file claims its whole placement; only the leading run counts for its own status, but a
  // newer file's placement takes clusters from older files wherever it lies.
  std::vector<int32_t> placement_of(static_cast<size_t>(std::max(end - first, 0)), -1);
  for (size_t f = 0; f < files.size(); ++f) {
    const FatDeletedFile& file = files[f];
    if (file.Position < first || file.Position >= end)
      continue;
    placement_of[static_cast<size_t>(file.Position - first)] = static_cast<int32_t>(f);
    const FatPlacement& placement = placements[f];
    FileInfo& entry = Catalogue[file.Position];
    // Kept when the copy could not find the same clusters by itself: around others' clusters,
    // or fewer than the file's (it must then stop rather than read on into live files).
    if (placement.Runs.size() > 1 ||
        (!placement.Runs.empty() && placement.Placed < file.Clusters)) {
      delete entry.DataExtents;
      entry.DataExtents = new std::vector<int64_t>(PlacementExtents(placement));
    }
    ClaimPlacement(claims, placement, entry, claims.CreatedFine(f), file.Position);
  }
  claims.Sort();
  for (int32_t i = first; i < end; ++i) {
    if (i % kProgressStep == 0) {
      ReportProgress(scan, static_cast<int32_t>(
                               std::min<int64_t>(int64_t{i - first} * 100 / (end - first), 100)));
      if (scan == nullptr)
        ProcessFrontEndMessages();
    }
    if (StopRequested)
      break;
    FileInfo& entry = Catalogue[i];
    if (entry.Size == 0) {
      entry.Status = kStatusExcellent;
      continue;
    }
    const int32_t f = placement_of[static_cast<size_t>(i - first)];
    if (f < 0 || claims.NotedOverwritten(i)) {
      entry.Status = kStatusOverwritten;
      continue;
    }
    const FatDeletedFile& file = files[static_cast<size_t>(f)];
    const FatPlacement& placement = placements[static_cast<size_t>(f)];
    if (placement.Runs.empty()) {
      entry.Status = RateShadowedFile(volume, claims, file, entry);
      continue;
    }
    const int64_t owned = OwnedLeadingClusters(claims, file, placement);
    entry.Status = static_cast<int8_t>(std::min<int64_t>(100, owned * 100 / file.Clusters));
  }
}

}  // namespace kestory

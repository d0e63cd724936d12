#include "fat/fat_claims.h"

#include <algorithm>

#include "app/text_ids.h"
#include "app/texts.h"
#include "catalogue/catalogue.h"

namespace kestory {

namespace {

constexpr int32_t kProgressStep = 100;

std::string FullName(const FileInfo& entry) {
  return std::string(entry.Path.view()) + std::string(entry.Name.view());
}

void ProcessFrontEndMessages() {
  if (FrontEnd* front_end = CurrentFrontEnd())
    front_end->ProcessMessages();
}

}  // namespace

void FatClaimList::Append(TClustInfo claim) {
  by_position_.emplace(claim.Position, claims_.size());
  claims_.push_back(std::move(claim));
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
  by_position_.clear();
  first_claims_.clear();
  for (size_t i = 0; i < claims_.size(); ++i) {
    const TClustInfo& claim = claims_[i];
    by_position_.emplace(claim.Position, i);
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

const std::string* FatClaimList::ClaimedName(int32_t position) const {
  const auto found = by_position_.find(position);
  return found == by_position_.end() ? nullptr : &claims_[found->second].FullName;
}

void FatClaimList::Clear() {
  claims_.clear();
  first_claims_.clear();
  by_position_.clear();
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
  const int64_t run = std::min(CountFreeRun(volume, entry.DataStart, clusters + 1), clusters);
  const auto status = static_cast<int8_t>(run * 100 / clusters);
  if (status != 0) {
    claims.Append(TClustInfo{entry.DataStart, static_cast<int32_t>(run), FullName(entry),
                             entry.Created, created_fine, position});
  }
  return status;
}

void AnalyzeFatClaims(int32_t first, int32_t end, FatVolume& volume, FatClaimList& claims,
                      TScanThread* scan) {
  ReportLog(scan, UiText(text::kAnalyzing));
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
    if (entry.Status == 0)
      continue;
    const std::string* own_name = claims.ClaimedName(i);
    const int64_t clusters = FatFileClusters(entry.Size, volume.ClusterBytes());
    int64_t owned = 0;
    for (int64_t cluster = entry.DataStart, seen = 0; seen < clusters + 1; ++cluster, ++seen) {
      if (StopRequested || !volume.IsDataCluster(cluster) || volume.ReadFatEntry(cluster) != 0)
        break;
      const TClustInfo* holder = claims.FirstContaining(cluster);
      if (holder == nullptr || (own_name != nullptr && holder->FullName == *own_name))
        ++owned;
    }
    entry.Status = static_cast<int8_t>(std::min<int64_t>(100, owned * 100 / clusters));
  }
}

}  // namespace kestory

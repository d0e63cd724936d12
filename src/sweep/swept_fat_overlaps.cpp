/*
 * Rates this sweep's deleted FAT entries by how many of their clusters they still own. Entries
 * with data, a first data cluster and a positive status are described as FAT deleted files. The
 * FAT engine places them over the clusters the found tables mark free, and each placement is
 * recorded as claims. Once the claims are sorted, each status is capped by the entry's share of
 * its leading clusters. SweptClusters is the cluster map the placement reads.
 */
#include "sweep/swept_fat_overlaps.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "catalogue/catalogue.h"
#include "disk/drive_info.h"
#include "fat/fat_claims.h"
#include "fat/fat_placement.h"
#include "sweep/sweep_context.h"
#include "sweep/swept_fat_table.h"

namespace kestory {
namespace {

constexpr int64_t kFirstDataCluster = 2;

// The clusters of the swept volume as the tables found say they are now; without tables every
// cluster is free.
class SweptClusters : public FatClusterMap {
 public:
  // Data clusters run from 2 to FatClusterCount + 1; for example, 1,000 clusters give 2 .. 1001.
  explicit SweptClusters(const SweepGeometry& geometry)
      : limit_(geometry.FatClusterCount + kFirstDataCluster), tables_(geometry.FatBootFound) {}
  bool IsDataCluster(int64_t cluster) const override {
    return cluster >= kFirstDataCluster && cluster < limit_;
  }
  uint32_t TableEntry(int64_t cluster) override {
    // Without a found boot sector every entry reads 0, so every data cluster counts as free.
    return tables_ ? SweepFatNext(static_cast<uint32_t>(cluster), true) : 0;
  }

 private:
  int64_t limit_;
  bool tables_;
};

}  // namespace

void RateOverlappingSweptFatEntries(SweepContext& context) {
  const SweepGeometry& geometry = context.Drive->Sweep;
  const int64_t cluster_bytes = int64_t{geometry.FatSectorsPerCluster} * geometry.SectorBytes;
  if (cluster_bytes <= 0)
    return;
  std::vector<FatDeletedFile> files;
  for (int32_t i = context.FirstEntry; i < CatalogueCount; ++i) {
    const FileInfo& entry = Catalogue[i];
    // Entries already at status 0 or below are skipped, because the cap below can only lower a
    // status.
    if (entry.Kind != SweptFatEntry || entry.Exists || entry.Size <= 0 ||
        entry.DataStart < kFirstDataCluster || entry.Status <= 0)
      continue;
    files.push_back(DescribeFatDeletedFile(entry, i, 0, cluster_bytes));
  }
  if (files.empty())
    return;
  SweptClusters clusters(geometry);
  const std::vector<FatPlacement> placements = PlaceFatFiles(clusters, files);
  FatClaimList claims;
  for (size_t f = 0; f < files.size(); ++f)
    ClaimPlacement(claims, placements[f], Catalogue[files[f].Position], 0, files[f].Position);
  // OwnedLeadingClusters reads the claims, so they are sorted only after every placement has been
  // claimed.
  claims.Sort();
  for (size_t f = 0; f < files.size(); ++f) {
    // A file with no clusters would divide by zero below.
    if (files[f].Clusters <= 0)
      continue;
    const int64_t owned = OwnedLeadingClusters(claims, files[f], placements[f]);
    FileInfo& entry = Catalogue[files[f].Position];
    // A file of 10 clusters that keeps 6 of its leading ones gets at most 6 × 100 / 10 = 60; a
    // lower status it already had stays.
    entry.Status = static_cast<int8_t>(
        std::min<int64_t>(entry.Status, owned * kStatusExcellent / files[f].Clusters));
  }
}

}  // namespace kestory

// How much of a deleted FAT file's data is still intact. A deleted file has lost its chain, so
// its data is taken to run on from its first cluster: the first pass counts the free clusters
// there; the analysis pass places every deleted file's clusters (fat_placement.h), lets each
// claim its placement, and gives a cluster that several files claim to the most recently created
// of them. A file's status is the share of its clusters in the leading run of its placement (the
// clusters that are certainly its) that it holds.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

#include "catalogue/file_info.h"
#include "catalogue/scan_session.h"
#include "fat/fat_placement.h"
#include "fat/fat_volume.h"

namespace kestory {

// A claim on a run of free clusters by a deleted file (one per run of its placement).
struct TClustInfo {
  int64_t FirstCluster = 0;
  int32_t RunLength = 0;
  std::string FullName;  // folder path followed by the file name
  DateTime Created = 0;
  uint8_t CreatedFine = 0;
  int32_t Position = 0;  // the claiming file's catalogue position
};

class FatClaimList {
 public:
  void Append(TClustInfo claim);
  // Later creation first; then the larger fine creation byte, the smaller first cluster, the
  // longer run. Also settles which claim comes first for every claimed cluster.
  void Sort();
  // The first claim in sorted order that contains the cluster, or null.
  const TClustInfo* FirstContaining(int64_t cluster) const;
  size_t Count() const { return claims_.size(); }
  void Clear();

  // The deleted files of the scan with data, noted by the first pass for the analysis.
  void NoteFile(const FatDeletedFile& file, uint8_t created_fine);
  const std::vector<FatDeletedFile>& Files() const { return files_; }
  uint8_t CreatedFine(size_t file) const { return fine_[file]; }
  // A file the first pass rated overwritten after looking at its content (the header check of
  // the cft setting): the analysis keeps it at 0.
  void NoteOverwritten(int32_t position) { overwritten_.insert(position); }
  bool NotedOverwritten(int32_t position) const { return overwritten_.count(position) != 0; }

 private:
  struct Span {
    int64_t End = 0;  // one past the last cluster
    size_t Claim = 0;
  };
  std::vector<TClustInfo> claims_;
  // Disjoint cluster ranges by first cluster, each with the claim that comes first there.
  std::map<int64_t, Span> first_claims_;
  std::vector<FatDeletedFile> files_;
  std::vector<uint8_t> fine_;
  std::unordered_set<int32_t> overwritten_;
};

// Clusters the file of size bytes occupies: size divided by the cluster size, rounded up.
int64_t FatFileClusters(int64_t size, int64_t cluster_bytes);
// Consecutive free clusters (table value 0) from the first cluster on, counting at most `limit`;
// a cluster that is not a data cluster of the volume ends the run, and so does a stop request.
int64_t CountFreeRun(FatVolume& volume, int64_t first_cluster, int64_t limit);

// The first-pass status of a recorded file: 100 for size 0, else the share of its clusters in
// the free run from its first cluster. A file with data is noted for the analysis.
int8_t EstimateFatFile(FatVolume& volume, const FileInfo& entry, int32_t position,
                       uint8_t created_fine, FatClaimList& claims);

// Claims every run of the placement for the file's catalogue entry (its name and creation time
// decide who keeps a cluster that others claim too).
void ClaimPlacement(FatClaimList& claims, const FatPlacement& placement, const FileInfo& entry,
                    uint8_t created_fine, int32_t position);
// Once the claims are sorted: how many clusters of the placement's leading run the file's own
// claim comes first on.
int64_t OwnedLeadingClusters(const FatClaimList& claims, const FatDeletedFile& file,
                             const FatPlacement& placement);

// The analysis pass over the catalogue positions first .. end-1: "Analyzing...", then the noted
// files are placed; a placement that is not one whole run from the first cluster is kept in the
// entry's DataExtents for the copy; every placement is claimed; and every file with data gets
// the share of its clusters in the leading run of its placement that no other file's claim comes
// before its own on.
void AnalyzeFatClaims(int32_t first, int32_t end, FatVolume& volume, FatClaimList& claims,
                      TScanThread* scan);

}  // namespace kestory

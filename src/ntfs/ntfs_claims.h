// Cluster claims of deleted files: every contiguous run of clusters that a deleted file with
// recoverable data still names. When two deleted files name the same cluster, the file created
// later is taken to own it.
//
// Ownership is decided by the first claim, in sorted order, that contains a cluster. Sort()
// resolves the overlaps once into disjoint owned segments, so each question is a binary search
// (with the segment found last tried first, which makes consecutive clusters cheap). Remembering
// the last claim instead would be wrong: a cluster inside it may belong to an earlier claim too.
#pragma once

#include <cstdint>
#include <vector>

#include "catalogue/file_info.h"

namespace kestory {

struct NtfsClaim {
  int64_t FirstCluster = 0;
  int32_t ClusterCount = 0;
  int32_t RecordNo = 0;
  DateTime Created = 0;

  bool Contains(int64_t cluster) const {
    return cluster >= FirstCluster && cluster < FirstCluster + ClusterCount;
  }
};

class NtfsClaimList {
 public:
  void Append(const NtfsClaim& claim) {
    claims_.push_back(claim);
    resolved_ = false;
  }
  // Newest creation time first; then first cluster ascending; then longer runs first.
  void Sort();
  // Whether the first claim (in list order) that contains the cluster belongs to the record; true
  // when no claim contains it.
  bool ClusterOwnedBy(int32_t record_number, int64_t cluster);
  void Clear();
  const std::vector<NtfsClaim>& Claims() const { return claims_; }

 private:
  // Clusters [First, End) owned by RecordNo; disjoint and ascending.
  struct OwnedSegment {
    int64_t First = 0;
    int64_t End = 0;
    int32_t RecordNo = 0;
  };
  void Resolve();

  std::vector<NtfsClaim> claims_;
  std::vector<OwnedSegment> segments_;
  bool resolved_ = false;
  size_t last_found_ = 0;
};

}  // namespace kestory

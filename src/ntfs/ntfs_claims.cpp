/*
 * Turns the claim list into disjoint owned segments and answers which record owns a given cluster.
 * Append marks the list unresolved. Sort orders the claims and resolves them at once, and
 * ClusterOwnedBy resolves on its own if it is asked first, so answers always follow the current
 * order of the claims. Resolve resets the cached segment index, because old indices do not survive
 * a rebuild.
 */
#include "ntfs/ntfs_claims.h"

#include <algorithm>
#include <set>
#include <utility>

namespace kestory {

void NtfsClaimList::Sort() {
  std::stable_sort(claims_.begin(), claims_.end(), [](const NtfsClaim& a, const NtfsClaim& b) {
    // Example: a claim created later sorts ahead of an older one over the same clusters, so it
    // owns them.
    if (a.Created != b.Created)
      return a.Created > b.Created;
    if (a.FirstCluster != b.FirstCluster)
      return a.FirstCluster < b.FirstCluster;
    return a.ClusterCount > b.ClusterCount;
  });
  Resolve();
}

// Sweeps the claim boundaries in cluster order; between two boundaries the owner is the active
// claim that comes first in list order.
void NtfsClaimList::Resolve() {
  segments_.clear();
  last_found_ = 0;
  resolved_ = true;
  // (cluster, claim index + 1) opens a claim, (cluster, -(claim index + 1)) closes one.
  std::vector<std::pair<int64_t, int64_t>> boundaries;
  boundaries.reserve(claims_.size() * 2);
  for (size_t i = 0; i < claims_.size(); ++i) {
    // An empty or negative claim owns nothing and would put its close at or before its open.
    if (claims_[i].ClusterCount <= 0)
      continue;
    const auto tag = static_cast<int64_t>(i) + 1;
    boundaries.emplace_back(claims_[i].FirstCluster, tag);
    boundaries.emplace_back(claims_[i].FirstCluster + claims_[i].ClusterCount, -tag);
  }
  std::sort(boundaries.begin(), boundaries.end());
  // std::set keeps indices ascending, so begin() is the active claim that comes earliest in list
  // order.
  std::set<size_t> active;
  for (size_t b = 0; b < boundaries.size();) {
    const int64_t cluster = boundaries[b].first;
    for (; b < boundaries.size() && boundaries[b].first == cluster; ++b) {
      const int64_t tag = boundaries[b].second;
      if (tag > 0)
        active.insert(static_cast<size_t>(tag - 1));
      else
        active.erase(static_cast<size_t>(-tag - 1));
    }
    // With no active claim the gap stays unowned, and after the last boundary there is no end for
    // a segment.
    if (active.empty() || b == boundaries.size())
      continue;
    const int32_t owner = claims_[*active.begin()].RecordNo;
    const int64_t end = boundaries[b].first;
    // Adjacent spans with the same owner merge: claims [0,8) and [4,12) of one record give the
    // single segment [0,12).
    if (!segments_.empty() && segments_.back().End == cluster && segments_.back().RecordNo == owner)
      segments_.back().End = end;
    else
      segments_.push_back({cluster, end, owner});
  }
}

bool NtfsClaimList::ClusterOwnedBy(int32_t record_number, int64_t cluster) {
  if (!resolved_)
    Resolve();
  // With no segments, no claim contains any cluster.
  if (segments_.empty())
    return true;
  // last_found_ is always a valid index here, because Resolve sets it to 0 and it is only ever set
  // from a found segment.
  const OwnedSegment* segment = &segments_[last_found_];
  if (cluster < segment->First || cluster >= segment->End) {
    // upper_bound finds the first segment that starts after the cluster, and only the segment
    // before it can hold the cluster.
    auto after =
        std::upper_bound(segments_.begin(), segments_.end(), cluster,
                         [](int64_t value, const OwnedSegment& s) { return value < s.First; });
    if (after == segments_.begin())
      return true;
    --after;
    // A cluster in a gap between segments, or before the first one, is unclaimed.
    if (cluster >= after->End)
      return true;
    last_found_ = static_cast<size_t>(after - segments_.begin());
    segment = &*after;
  }
  return segment->RecordNo == record_number;
}

void NtfsClaimList::Clear() {
  claims_.clear();
  // shrink_to_fit asks for the memory of a large list to be released, not only for the list to be
  // emptied.
  claims_.shrink_to_fit();
  segments_.clear();
  segments_.shrink_to_fit();
  resolved_ = false;
  last_found_ = 0;
}

}  // namespace kestory

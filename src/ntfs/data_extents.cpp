/*
 * Gathers the extents of a file's unnamed $DATA and measures how much of it they cover.
 * CollectDataExtents uses the record's own $DATA when there is no readable attribute list.
 * Otherwise it follows the list's $DATA entries into extension records and accepts only records
 * that are still the entry's sequence and name this record as their base, plus extents found at
 * their listed first VCN. The result is sorted and de-duplicated by first VCN, and keeps the
 * extension records it read. DataSize and UnmappedClusters then work on that sorted set: the first
 * gives the file's size, the second counts clusters below that size that no extent maps.
 */
#include "ntfs/data_extents.h"

#include <algorithm>
#include <optional>

#include "ntfs/attribute_list.h"
#include "ntfs/mft_record.h"
#include "ntfs/ntfs_volume.h"

namespace kestory {

// The first extent in order that is resident or starts at VCN 0 decides the size. Failing both,
// the largest data size any extent claims is used.
int64_t DataExtents::DataSize() const {
  int64_t largest = 0;
  for (const NtfsAttribute& extent : Extents) {
    if (!extent.NonResident())
      return extent.ValueLength();
    if (extent.FirstVcn() == 0)
      return extent.DataSize();
    largest = std::max(largest, extent.DataSize());
  }
  return largest;
}

int64_t DataExtents::UnmappedClusters(int64_t cluster_bytes) const {
  if (cluster_bytes <= 0 || Extents.empty() || !Extents.front().NonResident())
    return 0;
  const int64_t size = DataSize();
  if (size <= 0)
    return 0;
  const int64_t needed = size / cluster_bytes + (size % cluster_bytes != 0 ? 1 : 0);
  int64_t next_vcn = 0;
  int64_t unmapped = 0;
  for (const NtfsAttribute& extent : Extents) {
    if (next_vcn >= needed)
      break;
    const int64_t first = extent.FirstVcn();
    // A gap before this extent counts only up to needed.
    if (first > next_vcn)
      unmapped += std::min(first, needed) - next_vcn;
    // An extent lying wholly below next_vcn adds nothing; an overlapping one only moves next_vcn
    // on.
    if (extent.LastVcn() >= next_vcn)
      next_vcn = std::min(extent.LastVcn(), needed - 1) + 1;
  }
  // Clusters past the last extent up to needed count as unmapped.
  if (next_vcn < needed)
    unmapped += needed - next_vcn;
  return unmapped;
}

DataExtents CollectDataExtents(NtfsVolume& volume, std::span<const uint8_t> record,
                               int32_t record_number, bool allow_fill) {
  DataExtents result;
  const std::optional<NtfsAttribute> own = FindAttribute(record, kAttrData, 0);
  const std::optional<NtfsAttribute> list_attribute = FindAttribute(record, kAttrAttributeList, 0);
  std::vector<uint8_t> list;
  // A missing, unreadable or empty list falls back to the record's own $DATA. ListUnreadable is
  // set only when a list attribute exists and there is no own $DATA.
  if (!list_attribute || !ReadAttributeList(volume, *list_attribute, list) || list.empty()) {
    if (own)
      result.Extents.push_back(*own);
    else
      result.ListUnreadable = list_attribute.has_value();
    return result;
  }

  // loaded keeps each extension record from being read twice. A later entry naming an already
  // loaded record gets no extent here.
  std::vector<int32_t> loaded;
  for (const AttributeListEntry& entry : AttributeListEntries(list)) {
    if (entry.Type != kAttrData || entry.NameLength != 0)
      continue;
    std::optional<NtfsAttribute> extent;
    if (entry.RecordNumber == record_number) {
      extent = own;
    } else if (std::find(loaded.begin(), loaded.end(), entry.RecordNumber) == loaded.end()) {
      std::vector<uint8_t> extension;
      if (!volume.ReadMftRecord(entry.RecordNumber, extension, allow_fill))
        continue;
      // A record reused since the list was written belongs to another file now: it must still
      // be the one the entry names and name this record as its base.
      if (!SequenceMatches(extension, entry.Sequence) ||
          !NamesBaseRecord(extension, record_number, record))
        continue;
      loaded.push_back(entry.RecordNumber);
      result.Records.push_back(std::move(extension));
      // The search runs over the stored copy, after the move into Records.
      extent = FindAttribute(result.Records.back(), kAttrData, 0);
    }
    // A list entry whose record no longer holds that extent is stale.
    if (extent && (extent->NonResident() ? extent->FirstVcn() : 0) == entry.FirstVcn)
      result.Extents.push_back(*extent);
  }
  // The stable sort keeps list order among equal first VCNs, so unique keeps the first-listed
  // extent at each VCN.
  std::stable_sort(
      result.Extents.begin(), result.Extents.end(),
      [](const NtfsAttribute& a, const NtfsAttribute& b) { return a.FirstVcn() < b.FirstVcn(); });
  result.Extents.erase(std::unique(result.Extents.begin(), result.Extents.end(),
                                   [](const NtfsAttribute& a, const NtfsAttribute& b) {
                                     return a.FirstVcn() == b.FirstVcn();
                                   }),
                       result.Extents.end());
  // A resident $DATA has no VCNs: it stands alone.
  if (result.Extents.size() > 1 && !result.Extents.front().NonResident())
    result.Extents.resize(1);
  // If the list yielded no extent at all, the record's own $DATA is used when present.
  if (result.Extents.empty() && own)
    result.Extents.push_back(*own);
  return result;
}

}  // namespace kestory

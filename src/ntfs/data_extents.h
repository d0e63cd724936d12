// The unnamed $DATA of a file, extent by extent. A file whose run list outgrew its record keeps
// one extent per record and lists them in its $ATTRIBUTE_LIST (type 0x80 entries with their first
// VCN); the base record usually holds the extent that starts at VCN 0. Only that first extent
// carries the allocated and data sizes.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "ntfs/ntfs_attribute.h"

namespace kestory {

class NtfsVolume;

struct DataExtents {
  // Sorted by first VCN, one per first VCN. A resident $DATA is the only extent.
  std::vector<NtfsAttribute> Extents;
  // The extension records the extents point into.
  std::vector<std::vector<uint8_t>> Records;
  // The record has an $ATTRIBUTE_LIST whose value could not be read and no $DATA of its own.
  bool ListUnreadable = false;

  // The data size of the extent that starts at VCN 0 (a resident one's value length); the
  // largest data size of any extent when none starts at 0.
  int64_t DataSize() const;
  // Clusters below the data size that no extent maps (neither to clusters nor as sparse): their
  // data is nowhere to be found. 0 for resident data.
  int64_t UnmappedClusters(int64_t cluster_bytes) const;
};

// Without an $ATTRIBUTE_LIST, the record's own unnamed $DATA. With one, every unnamed $DATA
// extent the list names whose record holds it at the listed first VCN (the record in hand for
// entries naming record_number itself; other records read with ReadMftRecord and allow_fill).
// When the list cannot be read, the record's own $DATA if it has one.
DataExtents CollectDataExtents(NtfsVolume& volume, std::span<const uint8_t> record,
                               int32_t record_number, bool allow_fill);

}  // namespace kestory

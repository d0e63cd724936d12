// Writes the unnamed $DATA of an NTFS file, extent by extent, from the clusters of a volume: runs
// are copied, sparse runs become zeros, compression units (16 clusters) are expanded with LZNT1,
// and clusters past the initialised size are written as zeros. The clusters come through a small
// source interface, so the MFT restore (an open NTFS volume) and the restore of swept records (the
// sweep device with a cluster size guessed per file) share the copy.
#pragma once

#include <cstdint>
#include <span>

#include "ntfs/data_extents.h"
#include "restore/restore_result.h"
#include "restore/restore_stream.h"

namespace kestory {

// Clusters of one NTFS compression unit (the attribute's own unit field is not read).
constexpr int64_t kNtfsCompressionUnitClusters = 16;

// Where the clusters of a volume come from.
class NtfsClusterSource {
 public:
  virtual ~NtfsClusterSource() = default;
  virtual int64_t ClusterBytes() const = 0;
  // Clusters of the volume; a run reaching past them is a broken mapping.
  virtual int64_t ClusterCount() const = 0;
  // Reads count clusters from a logical cluster into destination (count x ClusterBytes bytes);
  // false when they could not be read whole.
  virtual bool ReadClusters(int64_t cluster, int64_t count, std::span<uint8_t> destination) = 0;
};

// Writes the extents (sorted by first VCN, as CollectDataExtents gives them) into output from its
// position. Clusters below the data size that no extent maps would come out as zeros in a file
// reported as restored, so such a file is refused as a broken mapping (kRestoreRecordBroken), as
// is a run past the volume. limit_bytes: nothing beyond this many bytes of data is written (the
// entry's Size: a hostile run list cannot make the output grow without end); the last compression
// unit is finished whole.
RestoreResult WriteNtfsDataExtents(NtfsClusterSource& source, const DataExtents& data,
                                   RestoreStream& output, int64_t limit_bytes);

// The last step of an NTFS data routine: a failed restore leaves an empty output; a restored one
// is cut to size bytes, or extended to them (a sparse tail becomes a hole in a file).
RestoreResult FinishNtfsOutput(RestoreResult result, int64_t size, RestoreStream& output);

}  // namespace kestory

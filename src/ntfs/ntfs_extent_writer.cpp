#include "ntfs/ntfs_extent_writer.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "catalogue/scan_session.h"
#include "ntfs/data_runs.h"
#include "ntfs/ntfs_attribute.h"
#include "platform/lznt1.h"
#include "restore/restore_writer.h"

namespace kestory {
namespace {

// An attribute's compression method lives in the low byte of its flags; 0 is uncompressed.
constexpr uint16_t kAttrCompressionMask = 0x00FF;
// Allocated runs are copied this many bytes per device read at most.
constexpr int64_t kCopyChunkBytes = int64_t{1} << 20;

bool WriteAll(RestoreStream& output, const uint8_t* data, int64_t count) {
  const bool taken = output.Write(data, count) == count;
  ReportRestoreProgress(output.Size());
  return taken;
}

bool WriteZerosAll(RestoreStream& output, int64_t count) {
  const bool taken = output.WriteZeros(count) == count;
  ReportRestoreProgress(output.Size());
  return taken;
}

// Zeros that may stay a hole in the output (sparse runs, data past the initialised size).
bool SkipZerosAll(RestoreStream& output, int64_t count) {
  const bool taken = output.SkipZeros(count) == count;
  ReportRestoreProgress(output.Size());
  return taken;
}

// Replaces the unit's stored clusters, which lie just before the output position, by their
// expansion: one whole unit of unit_bytes.
RestoreResult ExpandCompressedUnit(RestoreStream& output, int64_t stored_bytes,
                                   int64_t unit_bytes) {
  const int64_t end = output.Position();
  stored_bytes = std::min(stored_bytes, end);
  const int64_t start = end - stored_bytes;
  std::vector<uint8_t> stored(static_cast<size_t>(stored_bytes));
  if (!output.Seek(start) || output.Read(stored.data(), stored_bytes) != stored_bytes ||
      !output.Seek(start))
    return kRestoreWriteFailed;
  std::vector<uint8_t> unit(static_cast<size_t>(unit_bytes), 0);
  if (!platform::DecompressLznt1(stored, unit))
    return kRestoreCompressedCorrupt;
  return WriteAll(output, unit.data(), unit_bytes) ? kRestored : kRestoreWriteFailed;
}

// The VCN from which nothing more is needed: the limit rounded up to whole compression units.
int64_t LimitVcn(int64_t limit_bytes, int64_t cluster_bytes) {
  if (limit_bytes <= 0)
    return 0;
  const int64_t unit_bytes = kNtfsCompressionUnitClusters * cluster_bytes;
  const int64_t units = limit_bytes / unit_bytes + (limit_bytes % unit_bytes != 0 ? 1 : 0);
  if (units > std::numeric_limits<int64_t>::max() / kNtfsCompressionUnitClusters)
    return std::numeric_limits<int64_t>::max();
  return units * kNtfsCompressionUnitClusters;
}

class ExtentWriter {
 public:
  // valid_bytes: the data's initialised size. Clusters of an uncompressed attribute past it hold
  // whatever was on the disk before; Windows reads them as zeros, and so are they written.
  ExtentWriter(NtfsClusterSource& source, RestoreStream& output, int64_t valid_bytes,
               int64_t limit_vcn)
      : source_(source),
        output_(output),
        valid_bytes_(std::max<int64_t>(valid_bytes, 0)),
        limit_vcn_(limit_vcn) {}

  RestoreResult Write(const NtfsAttribute& attribute) {
    if (!attribute.NonResident())
      return WriteResident(attribute);
    return WriteNonResident(attribute);
  }

 private:
  RestoreResult WriteResident(const NtfsAttribute& attribute) {
    const std::span<const uint8_t> value = attribute.ResidentValue();
    // The value is written in full; the final cut to Size drops whatever lies beyond it.
    return WriteAll(output_, value.data(), static_cast<int64_t>(value.size()))
               ? kRestored
               : kRestoreWriteFailed;
  }

  RestoreResult WriteNonResident(const NtfsAttribute& attribute) {
    const int64_t cluster_bytes = source_.ClusterBytes();
    const int64_t cluster_count = source_.ClusterCount();
    const bool compressed = (attribute.Flags() & kAttrCompressionMask) != 0;
    int64_t vcn = attribute.FirstVcn();
    int64_t remaining = 0;
    if (vcn < 0 || __builtin_sub_overflow(attribute.LastVcn(), vcn, &remaining) ||
        remaining == std::numeric_limits<int64_t>::max())
      return kRestoreRecordBroken;
    ++remaining;
    const int64_t chunk_clusters = std::max<int64_t>(1, kCopyChunkBytes / cluster_bytes);
    while (remaining > 0 && vcn < limit_vcn_ && !StopRequested) {
      const VcnMapping mapping = MapVcn(attribute, vcn);
      if (!mapping.Found || mapping.Cluster >= cluster_count)
        return kRestoreRecordBroken;
      const int64_t run = std::min({mapping.ClustersLeft, remaining, limit_vcn_ - vcn});
      if (mapping.Cluster != 0) {
        int64_t count = std::min(run, chunk_clusters);
        if (mapping.Cluster + count > cluster_count)
          return kRestoreRecordBroken;
        const int64_t offset = vcn * cluster_bytes;
        if (!compressed && offset >= valid_bytes_) {
          if (!SkipZerosAll(output_, count * cluster_bytes))
            return kRestoreWriteFailed;
          vcn += count;
          remaining -= count;
          continue;
        }
        if (!compressed)
          count = std::min(count, (valid_bytes_ - offset + cluster_bytes - 1) / cluster_bytes);
        const int64_t bytes = count * cluster_bytes;
        buffer_.resize(static_cast<size_t>(bytes));
        if (!source_.ReadClusters(mapping.Cluster, count, buffer_))
          return kRestoreReadError;
        if (!compressed && offset + bytes > valid_bytes_)
          std::fill(buffer_.begin() + (valid_bytes_ - offset), buffer_.end(), 0);
        if (!WriteAll(output_, buffer_.data(), bytes))
          return kRestoreWriteFailed;
        vcn += count;
        remaining -= count;
        continue;
      }
      // A sparse run. In a compressed attribute a run that does not end on a unit boundary closes
      // the unit whose stored clusters were written just before it.
      const int64_t partial = run % kNtfsCompressionUnitClusters;
      const int64_t unit_bytes = kNtfsCompressionUnitClusters * cluster_bytes;
      int64_t zero_clusters = run;
      if (compressed && partial != 0) {
        const int64_t stored = kNtfsCompressionUnitClusters - partial;
        const RestoreResult expanded =
            ExpandCompressedUnit(output_, stored * cluster_bytes, unit_bytes);
        if (expanded != kRestored)
          return expanded;
        zero_clusters = run - partial;
      }
      if (zero_clusters > 0 && !SkipZerosAll(output_, zero_clusters * cluster_bytes))
        return kRestoreWriteFailed;
      vcn += run;
      remaining -= run;
    }
    return kRestored;
  }

  NtfsClusterSource& source_;
  RestoreStream& output_;
  int64_t valid_bytes_;
  int64_t limit_vcn_;
  std::vector<uint8_t> buffer_;
};

}  // namespace

RestoreResult WriteNtfsDataExtents(NtfsClusterSource& source, const DataExtents& data,
                                   RestoreStream& output, int64_t limit_bytes) {
  if (data.Extents.empty())
    return kRestoreDataNotFound;
  const int64_t cluster_bytes = source.ClusterBytes();
  if (cluster_bytes <= 0)
    return kRestoreRecordBroken;
  if (data.UnmappedClusters(cluster_bytes) > 0)
    return kRestoreRecordBroken;
  const NtfsAttribute& first = data.Extents.front();
  // Only the extent at VCN 0 carries the sizes.
  const int64_t valid_bytes =
      first.NonResident() && first.FirstVcn() == 0 ? first.InitializedSize() : data.DataSize();
  const bool compressed = first.NonResident() && (first.Flags() & kAttrCompressionMask) != 0;
  ExtentWriter writer(source, output, valid_bytes, LimitVcn(limit_bytes, cluster_bytes));
  int64_t next_vcn = 0;
  for (const NtfsAttribute& extent : data.Extents) {
    if (!extent.NonResident())
      return writer.Write(extent);
    if (extent.FirstVcn() > next_vcn)
      break;  // beyond the data size: cut away anyway
    if (extent.FirstVcn() < next_vcn)
      return kRestoreRecordBroken;
    const RestoreResult result = writer.Write(extent);
    if (result != kRestored)
      return result;
    if (extent.LastVcn() == std::numeric_limits<int64_t>::max())
      break;
    next_vcn = extent.LastVcn() + 1;
  }
  // A compressed file's initialised size counts expanded bytes: zero what lies past it now.
  if (compressed && valid_bytes >= 0 && valid_bytes < output.Size()) {
    if (!output.Seek(valid_bytes) || !WriteZerosAll(output, output.Size() - valid_bytes))
      return kRestoreWriteFailed;
  }
  return kRestored;
}

RestoreResult FinishNtfsOutput(RestoreResult result, int64_t size, RestoreStream& output) {
  if (result != kRestored) {
    output.SetSize(0);
    output.Seek(0);
    return result;
  }
  if (!output.SetSize(size)) {
    output.SetSize(0);
    return kRestoreWriteFailed;
  }
  ReportRestoreProgress(output.Size());
  return kRestored;
}

}  // namespace kestory

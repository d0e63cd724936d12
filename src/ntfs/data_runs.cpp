/*
 * Decodes NTFS run lists. Each run is a header byte whose low nibble gives the size of a length
 * field and whose high nibble gives the size of an offset field. The offset is a signed delta from
 * the previous run's cluster, and a run with no offset field is sparse. RunListReader yields one
 * run per Next and stops for good on the end byte or on any malformed or overflowing run.
 * DecodeRunList collects those runs, and MapVcn walks them to find the cluster behind one VCN.
 */
#include "ntfs/data_runs.h"

#include <cstdint>

#include "platform/little_endian.h"

namespace kestory {

namespace {

constexpr uint8_t kLengthFieldMask = 0x0F;
constexpr int kOffsetFieldShift = 4;
constexpr size_t kLargestField = 8;
constexpr int kBitsPerByte = 8;

// The signed little-endian number in width bytes (the top bit of the last byte is the sign).
int64_t ReadSignedField(std::span<const uint8_t> bytes, size_t offset, size_t width) {
  uint64_t value = platform::ReadLeBytes(bytes, offset, width);
  // A field narrower than 8 bytes is sign-extended from its top bit: one byte 0xF0 becomes -16.
  if (width < kLargestField && (value >> (width * kBitsPerByte - 1)) != 0)
    value |= ~uint64_t{0} << (width * kBitsPerByte);
  return static_cast<int64_t>(value);
}

}  // namespace

// A negative first VCN ends the reader before any run.
RunListReader::RunListReader(std::span<const uint8_t> runs, int64_t first_vcn)
    : runs_(runs), next_vcn_(first_vcn), ended_(first_vcn < 0) {}

bool RunListReader::Next(DataRun& run) {
  if (ended_ || position_ >= runs_.size()) {
    ended_ = true;
    return false;
  }
  const uint8_t header = runs_[position_];
  const size_t length_bytes = header & kLengthFieldMask;
  const size_t offset_bytes = header >> kOffsetFieldShift;
  // The header byte 0 ends the list. Fields wider than 8 bytes, or a run reaching past the span,
  // also end it. position_ is below runs_.size() here, so the subtraction cannot wrap.
  if (header == 0 || length_bytes > kLargestField || offset_bytes > kLargestField ||
      1 + length_bytes + offset_bytes > runs_.size() - position_) {
    ended_ = true;
    return false;
  }
  const uint64_t length = platform::ReadLeBytes(runs_, position_ + 1, length_bytes);
  int64_t offset = 0;
  if (offset_bytes > 0)
    offset = ReadSignedField(runs_, position_ + 1 + length_bytes, offset_bytes);
  int64_t cluster = cluster_;
  int64_t end_vcn = 0;
  // A zero length, or a VCN or cluster sum that would overflow, ends the reader without advancing.
  if (length == 0 || length > static_cast<uint64_t>(INT64_MAX) ||
      __builtin_add_overflow(next_vcn_, static_cast<int64_t>(length), &end_vcn) ||
      __builtin_add_overflow(cluster_, offset, &cluster)) {
    ended_ = true;
    return false;
  }
  position_ += 1 + length_bytes + offset_bytes;
  run.FirstVcn = next_vcn_;
  run.Length = static_cast<int64_t>(length);
  // Bytes 21 10 00 01 give a length field of 1 byte and an offset field of 2: 16 clusters at 256
  // past the previous cluster. A sparse run leaves cluster_ unchanged, so the next delta starts
  // from the last real cluster.
  run.Sparse = offset_bytes == 0;
  run.Cluster = run.Sparse ? 0 : cluster;
  cluster_ = cluster;
  next_vcn_ = end_vcn;
  return true;
}

std::vector<DataRun> DecodeRunList(std::span<const uint8_t> runs, int64_t first_vcn) {
  std::vector<DataRun> result;
  RunListReader reader(runs, first_vcn);
  DataRun run;
  while (reader.Next(run))
    result.push_back(run);
  return result;
}

// Runs VCN 0..15 at cluster 256 map VCN 5 to cluster 261 with 11 clusters left. A VCN outside the
// attribute's first..last VCN, or a resident attribute, maps to nothing.
VcnMapping MapVcn(const NtfsAttribute& attribute, int64_t vcn) {
  const int64_t first_vcn = attribute.FirstVcn();
  if (!attribute.NonResident() || first_vcn < 0 || vcn < first_vcn || vcn > attribute.LastVcn())
    return {};
  RunListReader reader(attribute.RunList(), first_vcn);
  DataRun run;
  while (reader.Next(run)) {
    if (vcn < run.FirstVcn)
      return {};
    const int64_t into_run = vcn - run.FirstVcn;
    if (into_run < run.Length) {
      VcnMapping mapping;
      // A sparse run is found with Cluster left at its default. A mapping that overflows or lands
      // below cluster 0 is refused.
      if (!run.Sparse &&
          (__builtin_add_overflow(run.Cluster, into_run, &mapping.Cluster) || mapping.Cluster < 0))
        return {};
      mapping.Found = true;
      mapping.ClustersLeft = run.Length - into_run;
      return mapping;
    }
  }
  // The runs ended before reaching the VCN.
  return {};
}

}  // namespace kestory

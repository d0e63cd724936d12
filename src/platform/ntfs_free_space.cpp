// NTFS geometry from the boot sector and free clusters counted in $Bitmap (MFT record 6).
#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "platform/free_space.h"
#include "platform/little_endian.h"

namespace kestory::platform {
namespace {

// Boot sector fields.
constexpr size_t kOemIdOffset = 0x03;
// The OEM ID is compared over exactly eight bytes, so the array's terminating zero takes no part
// in the match.
constexpr char kNtfsOemId[] = "NTFS    ";
constexpr size_t kBytesPerSectorOffset = 0x0B;
constexpr size_t kSectorsPerClusterOffset = 0x0D;
constexpr size_t kTotalSectorsOffset = 0x28;
constexpr size_t kMftClusterOffset = 0x30;
constexpr size_t kClustersPerRecordOffset = 0x40;
constexpr size_t kBootSectorSize = 512;
// Clusters are capped at 2 MiB (2u << 20 = 2,097,152 bytes); any larger geometry makes
// ReadNtfsLayout give up.
constexpr uint32_t kMaxClusterBytes = 2u << 20;

// File record header.
constexpr char kFileRecordMagic[] = "FILE";
constexpr size_t kUpdateSequenceOffsetField = 0x04;
constexpr size_t kUpdateSequenceCountField = 0x06;
constexpr size_t kFirstAttributeField = 0x14;
constexpr size_t kRecordFlagsField = 0x16;
constexpr size_t kBytesInUseField = 0x18;
constexpr uint16_t kRecordInUse = 0x0001;
// Each 512-byte stride of a file record ends in two bytes that were swapped for the update
// sequence number when it was written.
constexpr size_t kUpdateSequenceStride = 512;
constexpr uint64_t kBitmapRecordNumber = 6;
constexpr uint32_t kMinRecordSize = 512;
constexpr uint32_t kMaxRecordSize = 64u << 10;

// Attribute header.
constexpr size_t kAttributeTypeField = 0x00;
constexpr size_t kAttributeLengthField = 0x04;
constexpr size_t kNonResidentField = 0x08;
constexpr size_t kNameLengthField = 0x09;
constexpr size_t kResidentValueLengthField = 0x10;
constexpr size_t kResidentValueOffsetField = 0x14;
constexpr size_t kLowestVcnField = 0x10;
constexpr size_t kRunListOffsetField = 0x20;
constexpr size_t kMinAttributeLength = 0x18;
constexpr size_t kMinNonResidentLength = 0x40;
constexpr uint32_t kDataAttribute = 0x80;
constexpr uint32_t kEndOfAttributes = 0xFFFFFFFF;

// The bitmap is read in pieces of at most 1 MiB, so memory use stays bounded whatever the volume
// size.
constexpr size_t kBitmapChunk = 1 << 20;

// record_size stays 0 when the boot sector's record size is unusable: the geometry is still
// returned, and only CountUsedClusters gives up.
struct NtfsLayout {
  uint32_t bytes_per_sector = 0;
  uint32_t sectors_per_cluster = 0;
  uint64_t cluster_bytes = 0;
  uint64_t total_clusters = 0;
  uint64_t mft_cluster = 0;
  uint32_t record_size = 0;
};

// One run of a non-resident attribute: `length` clusters at `lcn`, or a sparse run.
struct DataRun {
  // lcn has meaning only when sparse is false.
  uint64_t lcn = 0;
  uint64_t length = 0;
  bool sparse = false;
};

bool IsPowerOfTwo(uint64_t value) {
  return value != 0 && (value & (value - 1)) == 0;
}

// A short read counts as a failure, just like an error.
bool ReadExactly(ByteSource& volume, std::vector<uint8_t>& buffer, uint64_t offset) {
  return volume.ReadAt(buffer.data(), buffer.size(), offset) == static_cast<int64_t>(buffer.size());
}

std::optional<NtfsLayout> ReadNtfsLayout(ByteSource& volume) {
  std::vector<uint8_t> boot(kBootSectorSize);
  if (!ReadExactly(volume, boot, 0))
    return std::nullopt;
  if (std::memcmp(boot.data() + kOemIdOffset, kNtfsOemId, 8) != 0)
    return std::nullopt;
  NtfsLayout layout;
  layout.bytes_per_sector = ReadLe16(boot, kBytesPerSectorOffset);
  if (layout.bytes_per_sector < 512 || layout.bytes_per_sector > 4096 ||
      !IsPowerOfTwo(layout.bytes_per_sector)) {
    return std::nullopt;
  }
  // Values above 0x80 encode large clusters as a negative power of two (0xF4: 2^12 sectors).
  uint8_t cluster_code = ReadLe8(boot, kSectorsPerClusterOffset);
  // Codes up to 0x80 are the sector count itself (8 gives 8 sectors). Code 0 passes here but is
  // rejected by the power-of-two check below.
  if (cluster_code <= 0x80) {
    layout.sectors_per_cluster = cluster_code;
  } else {
    // For example, 0xF4 gives shift 12 and 4096 sectors. Codes below 0xEC would shift past 20 and
    // are rejected.
    uint32_t shift = 256u - cluster_code;
    if (shift > 20)
      return std::nullopt;
    layout.sectors_per_cluster = 1u << shift;
  }
  if (!IsPowerOfTwo(layout.sectors_per_cluster))
    return std::nullopt;
  // For example, 512-byte sectors with 8 sectors per cluster give 4096-byte clusters.
  layout.cluster_bytes = uint64_t{layout.sectors_per_cluster} * layout.bytes_per_sector;
  if (layout.cluster_bytes > kMaxClusterBytes)
    return std::nullopt;
  // Sectors left over after the last whole cluster are dropped.
  layout.total_clusters = ReadLe64(boot, kTotalSectorsOffset) / layout.sectors_per_cluster;
  layout.mft_cluster = ReadLe64(boot, kMftClusterOffset);
  // The volume's byte size must be a 64-bit number with room to spare.
  if (layout.total_clusters == 0 ||
      layout.total_clusters > (~uint64_t{0} >> 4) / layout.cluster_bytes) {
    return std::nullopt;
  }
  // Positive: clusters per record; negative: the record is 2^-n bytes.
  int8_t record_code = static_cast<int8_t>(ReadLe8(boot, kClustersPerRecordOffset));
  uint64_t record_size = 0;
  if (record_code > 0) {
    record_size = uint64_t(record_code) * layout.cluster_bytes;
  } else if (record_code < 0 && -record_code < 32) {
    record_size = uint64_t{1} << -record_code;
  }
  // A size that is out of range or not a whole number of strides leaves record_size at 0 instead
  // of failing the whole layout.
  if (record_size >= kMinRecordSize && record_size <= kMaxRecordSize &&
      record_size % kUpdateSequenceStride == 0) {
    layout.record_size = static_cast<uint32_t>(record_size);
  }
  return layout;
}

FreeSpaceFigures FiguresOf(const NtfsLayout& layout) {
  FreeSpaceFigures figures;
  figures.bytes_per_sector = layout.bytes_per_sector;
  figures.sectors_per_cluster = layout.sectors_per_cluster;
  figures.total_clusters = layout.total_clusters;
  return figures;
}

// Puts back the two bytes at the end of each 512-byte stride that the update sequence array
// holds; false when a stride does not end with the sequence number (a torn write).
bool ApplyFixups(std::vector<uint8_t>& record) {
  // Each entry of the update sequence array is two bytes: first the sequence number, then one
  // saved pair per stride. A 1024-byte record has 2 strides and a count of 3.
  uint16_t array_offset = ReadLe16(record, kUpdateSequenceOffsetField);
  uint16_t array_count = ReadLe16(record, kUpdateSequenceCountField);
  size_t strides = record.size() / kUpdateSequenceStride;
  // The count includes the sequence number itself, so it must be at least 2, and no more than one
  // entry per stride may follow. The whole array must also fit inside the record.
  if (array_count < 2 || array_count - 1u > strides ||
      size_t{array_offset} + size_t{array_count} * 2 > record.size()) {
    return false;
  }
  uint16_t sequence = ReadLe16(record, array_offset);
  for (size_t i = 1; i < array_count; ++i) {
    // For i = 1 this is bytes 510 and 511; for i = 2 it is bytes 1022 and 1023.
    size_t tail = i * kUpdateSequenceStride - 2;
    if (ReadLe16(record, tail) != sequence)
      return false;
    // The i-th saved pair, at array_offset + 2i, puts back the bytes the sequence number replaced.
    record[tail] = record[array_offset + 2 * i];
    record[tail + 1] = record[array_offset + 2 * i + 1];
  }
  return true;
}

// Decodes a run list; false when it is malformed or a run lies outside the volume.
bool DecodeRuns(std::span<const uint8_t> list, uint64_t total_clusters,
                std::vector<DataRun>* runs) {
  size_t position = 0;
  // Run offsets are relative to the previous run's start, so lcn accumulates them starting from 0.
  int64_t lcn = 0;
  while (position < list.size()) {
    uint8_t header = list[position];
    if (header == 0)
      return true;
    // The header's low nibble gives how many bytes hold the length and the high nibble how many
    // hold the offset. Header 0x21 means a 1-byte length followed by a 2-byte offset.
    size_t length_size = header & 0x0F;
    size_t offset_size = header >> 4;
    if (length_size == 0 || length_size > 8 || offset_size > 8 ||
        position + 1 + length_size + offset_size > list.size()) {
      return false;
    }
    uint64_t length = ReadLeBytes(list, position + 1, length_size);
    if (length == 0 || length > total_clusters)
      return false;
    DataRun run;
    run.length = length;
    if (offset_size == 0) {
      // A run with no offset bytes is sparse: it has no location and leaves lcn unchanged.
      run.sparse = true;
    } else {
      uint64_t raw = ReadLeBytes(list, position + 1 + length_size, offset_size);
      // The top bit of the stored bytes is the sign. With two bytes, 0xFFF0 becomes 0xFFFF…FFF0,
      // which is -16, moving lcn back 16 clusters. An 8-byte offset is already full width.
      if (offset_size < 8 && (raw >> (offset_size * 8 - 1)) != 0) {
        raw |= ~uint64_t{0} << (offset_size * 8);  // sign-extend the relative offset
      }
      lcn += static_cast<int64_t>(raw);
      // lcn + length must not pass total_clusters. The check is written as a subtraction so the
      // sum cannot overflow.
      if (lcn < 0 || static_cast<uint64_t>(lcn) > total_clusters ||
          length > total_clusters - static_cast<uint64_t>(lcn)) {
        return false;
      }
      run.lcn = static_cast<uint64_t>(lcn);
    }
    runs->push_back(run);
    position += 1 + length_size + offset_size;
  }
  // Running out of bytes without finding a zero header counts as malformed.
  return false;  // no end marker inside the attribute
}

// Counts the set bits of the first `bits` bits of bitmap bytes.
uint64_t CountUsed(std::span<const uint8_t> bytes, uint64_t bits) {
  uint64_t used = 0;
  // Whole bytes are limited by both the span's size and bits / 8. For bits = 20, bytes 0 and 1 are
  // counted whole, and byte 2 is masked with 0x0F so only its low four bits count.
  uint64_t whole_bytes = std::min<uint64_t>(bytes.size(), bits / 8);
  for (uint64_t i = 0; i < whole_bytes; ++i)
    used += std::popcount(bytes[i]);
  // This checks that a partial byte exists before reading it.
  if (whole_bytes < bytes.size() && bits % 8 != 0) {
    uint8_t mask = static_cast<uint8_t>((1u << (bits % 8)) - 1);
    used += std::popcount(static_cast<uint8_t>(bytes[whole_bytes] & mask));
  }
  return used;
}

// Counts the used clusters through the bitmap's runs, reading in pieces.
std::optional<uint64_t> CountUsedInRuns(ByteSource& volume, const NtfsLayout& layout,
                                        const std::vector<DataRun>& runs) {
  // bits_left is the number of clusters not yet covered. Bitmap bits past total_clusters are
  // padding and are never counted.
  uint64_t bits_left = layout.total_clusters;
  uint64_t used = 0;
  std::vector<uint8_t> chunk;
  for (const DataRun& run : runs) {
    if (bits_left == 0)
      break;
    // This product cannot overflow, because length is at most total_clusters and the layout keeps
    // the volume's size below 2^60.
    uint64_t run_bytes = run.length * layout.cluster_bytes;
    for (uint64_t done = 0; done < run_bytes && bits_left > 0;) {
      // Each piece is the smallest of: the chunk cap, what remains of the run, and the bytes still
      // needed. For 1,000,003 clusters, the bitmap needs 125,001 bytes in all.
      uint64_t wanted = std::min<uint64_t>({kBitmapChunk, run_bytes - done, (bits_left + 7) / 8});
      chunk.assign(static_cast<size_t>(wanted), 0);
      // Sparse runs are not read. Their chunk stays zero-filled, so their clusters count as free.
      if (!run.sparse && !ReadExactly(volume, chunk, run.lcn * layout.cluster_bytes + done)) {
        return std::nullopt;
      }
      // The last piece may hold padding bits past the last cluster; they are left out here.
      uint64_t bits = std::min<uint64_t>(bits_left, wanted * 8);
      used += CountUsed(chunk, bits);
      bits_left -= bits;
      done += wanted;
    }
  }
  // A run list shorter than the volume's cluster count yields no figure at all.
  if (bits_left != 0)
    return std::nullopt;  // the bitmap does not cover the volume
  return used;
}

// Reads MFT record 6 ($Bitmap) and counts the used clusters in its unnamed $DATA attribute.
std::optional<uint64_t> CountUsedClusters(ByteSource& volume, const NtfsLayout& layout) {
  // If the boot sector gave no usable record size, or the MFT start lies outside the volume,
  // $Bitmap cannot be located.
  if (layout.record_size == 0 || layout.mft_cluster >= layout.total_clusters)
    return std::nullopt;
  std::vector<uint8_t> record(layout.record_size);
  // Record 6 is read at the MFT's first cluster plus 6 records. With MFT cluster 786,432,
  // 4096-byte clusters and 1024-byte records, that is 3,221,225,472 + 6144.
  uint64_t record_offset =
      layout.mft_cluster * layout.cluster_bytes + kBitmapRecordNumber * layout.record_size;
  if (!ReadExactly(volume, record, record_offset))
    return std::nullopt;
  // The magic is checked before the fixups; the fixups must then succeed before any attribute is
  // trusted.
  if (std::memcmp(record.data(), kFileRecordMagic, 4) != 0 || !ApplyFixups(record)) {
    return std::nullopt;
  }
  if ((ReadLe16(record, kRecordFlagsField) & kRecordInUse) == 0)
    return std::nullopt;
  // The header's bytes-in-use is capped at the buffer's size, so attribute walking never leaves
  // the record.
  size_t limit = std::min<size_t>(record.size(), ReadLe32(record, kBytesInUseField));
  size_t position = ReadLe16(record, kFirstAttributeField);
  // Eight bytes are needed to read an attribute's type and length. A length of at least 0x18
  // always moves position forward, so the loop ends.
  while (position + 8 <= limit) {
    uint32_t type = ReadLe32(record, position + kAttributeTypeField);
    if (type == kEndOfAttributes)
      break;
    uint32_t length = ReadLe32(record, position + kAttributeLengthField);
    if (length < kMinAttributeLength || length > limit - position)
      return std::nullopt;
    std::span<const uint8_t> attribute(record.data() + position, length);
    // Only the unnamed $DATA holds the bitmap; named streams fall through and are skipped.
    if (type == kDataAttribute && ReadLe8(attribute, kNameLengthField) == 0) {
      if (ReadLe8(attribute, kNonResidentField) == 0) {
        uint32_t value_length = ReadLe32(attribute, kResidentValueLengthField);
        uint16_t value_offset = ReadLe16(attribute, kResidentValueOffsetField);
        // The resident value must lie wholly inside the attribute.
        if (value_offset > length || value_length > length - value_offset)
          return std::nullopt;
        // A resident bitmap must hold at least one bit per cluster.
        if (uint64_t{value_length} * 8 < layout.total_clusters)
          return std::nullopt;
        return CountUsed(attribute.subspan(value_offset, value_length), layout.total_clusters);
      }
      // A $DATA that does not start at VCN 0 is continued from an attribute list: not handled.
      if (length < kMinNonResidentLength || ReadLe64(attribute, kLowestVcnField) != 0) {
        return std::nullopt;
      }
      uint16_t runs_offset = ReadLe16(attribute, kRunListOffsetField);
      // The run list runs from its offset to the attribute's end, and DecodeRuns needs its end
      // marker to fall within that span.
      if (runs_offset >= length)
        return std::nullopt;
      std::vector<DataRun> runs;
      if (!DecodeRuns(attribute.subspan(runs_offset), layout.total_clusters, &runs)) {
        return std::nullopt;
      }
      return CountUsedInRuns(volume, layout, runs);
    }
    position += length;
  }
  // Reaching the end marker or the in-use limit without finding an unnamed $DATA gives no count.
  return std::nullopt;
}

}  // namespace

// Only the boot sector is read here; free_clusters is left as FiguresOf leaves it.
std::optional<FreeSpaceFigures> ReadNtfsGeometry(ByteSource& volume) {
  std::optional<NtfsLayout> layout = ReadNtfsLayout(volume);
  if (!layout)
    return std::nullopt;
  return FiguresOf(*layout);
}

std::optional<FreeSpaceFigures> ReadNtfsFreeSpace(ByteSource& volume) {
  std::optional<NtfsLayout> layout = ReadNtfsLayout(volume);
  if (!layout)
    return std::nullopt;
  FreeSpaceFigures figures = FiguresOf(*layout);
  std::optional<uint64_t> used = CountUsedClusters(volume, *layout);
  // If the bitmap cannot be counted, the whole volume is reported free. A used count above the
  // total is clamped, giving 0 free.
  figures.free_clusters = used ? figures.total_clusters - std::min(*used, figures.total_clusters)
                               : figures.total_clusters;
  return figures;
}

}  // namespace kestory::platform

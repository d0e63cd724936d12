#include "smart/detectors/tiff_directory_walk.h"

#include <algorithm>
#include <cstddef>
#include <span>
#include <unordered_set>
#include <vector>

#include "platform/big_endian.h"
#include "platform/little_endian.h"
#include "smart/measure_rules.h"

namespace kestory {
namespace {

// TIFF header: byte order mark (2), 42 (2), offset of the first directory (4).
constexpr int64_t kHeaderRead = 512;
constexpr size_t kFirstDirectoryOffset = 4;
constexpr int64_t kSectorBytes = 512;

// A directory: entry count (16-bit), 12-byte entries, next-directory offset (32-bit).
constexpr uint64_t kEntryCountBytes = 2;
constexpr uint64_t kEntryBytes = 12;
constexpr uint64_t kNextPointerBytes = 4;
// An entry: tag (16), type (16), count (32), value or offset of the values (32).
constexpr size_t kEntryTag = 0;
constexpr size_t kEntryType = 2;
constexpr size_t kEntryCount = 4;
constexpr size_t kEntryValue = 8;
constexpr uint64_t kInlineValueBytes = 4;

// Field types whose elements are numbers the walk reads.
constexpr uint16_t kTypeShort = 3;
constexpr uint16_t kTypeLong = 4;
constexpr uint16_t kTypeIfd = 13;

constexpr uint16_t kTagImageWidth = 256;
constexpr uint16_t kTagImageLength = 257;
constexpr uint16_t kTagBitsPerSample = 258;
constexpr uint16_t kTagStripOffsets = 273;
constexpr uint16_t kTagStripByteCounts = 279;
constexpr uint16_t kTagTileOffsets = 324;
constexpr uint16_t kTagTileByteCounts = 325;
constexpr uint16_t kTagSubIfds = 330;
constexpr uint16_t kTagJpegOffset = 513;
constexpr uint16_t kTagJpegLength = 514;
constexpr uint16_t kTagExifIfd = 34665;
constexpr uint16_t kTagGpsIfd = 34853;
constexpr uint16_t kTagInteropIfd = 40965;

// Bounds that keep a walk over hostile bytes short: directories visited (main chain and
// sub-directories together; a scanned document may have thousands of pages), sub-directories
// waiting to be visited, sub-directory offsets taken from one entry, bits-per-sample values
// looked at, strip/tile offset pairs, value arrays and directory entries read in one walk.
constexpr size_t kMaxDirectories = size_t{1} << 16;
constexpr size_t kMaxPendingSubDirectories = 4096;
constexpr uint64_t kMaxSubDirectoriesPerEntry = 256;
constexpr uint64_t kMaxBitsPerSampleValues = 16;
constexpr uint64_t kMaxDataPieces = uint64_t{1} << 22;
constexpr uint64_t kPiecesPerRead = 8192;
constexpr uint64_t kMaxValueReads = uint64_t{1} << 18;
constexpr uint64_t kMaxEntries = uint64_t{1} << 20;

// Bytes per element of a field type (1..12); 0 for unknown types.
uint64_t ElementBytes(uint16_t type) {
  switch (type) {
    case 3:
    case 8:
      return 2;
    case 4:
    case 9:
    case 11:
      return 4;
    case 5:
    case 10:
    case 12:
      return 8;
    default:
      return (type >= 1 && type <= 12) ? 1 : 0;
  }
}

struct Entry {
  uint16_t Tag = 0;
  uint16_t Type = 0;
  uint32_t Count = 0;
  uint32_t Value = 0;                   // the value field read as one 32-bit number
  std::span<const uint8_t> ValueField;  // its four bytes
};

class Walker {
 public:
  Walker(SmartStream& stream, int64_t limit, TScanThread* scan)
      : stream_(stream), start_(stream.Position()), limit_(limit), rules_(stream, scan) {}

  TiffWalkResult Run();

 private:
  uint16_t U16(std::span<const uint8_t> bytes, size_t offset) const {
    return little_endian_ ? platform::ReadLe16(bytes, offset) : platform::ReadBe16(bytes, offset);
  }
  uint32_t U32(std::span<const uint8_t> bytes, size_t offset) const {
    return little_endian_ ? platform::ReadLe32(bytes, offset) : platform::ReadBe32(bytes, offset);
  }
  // Reads count bytes at offset from the candidate; false on a short read (known before any
  // room is taken when the bytes would pass the device's end).
  bool ReadAt(uint64_t offset, uint64_t count, std::vector<uint8_t>& out) {
    const uint64_t room = static_cast<uint64_t>(std::max<int64_t>(stream_.Size() - start_, 0));
    if (offset > room || count > room - offset)
      return false;
    out.resize(count);
    stream_.Seek(start_ + static_cast<int64_t>(offset));
    return count == 0 ||
           stream_.Read(out.data(), static_cast<int64_t>(count)) == static_cast<int64_t>(count);
  }
  // Elements [first, first + n) of a numeric entry (SHORT, LONG or IFD); false when the entry
  // holds other types or its values lie beyond the limit or cannot be read.
  bool ReadNumbers(const Entry& entry, uint64_t first, uint64_t n, std::vector<uint64_t>& out);
  // Reads the directory at offset: its entries and its next pointer. False on a short read or
  // when the walk has read too many entries.
  bool ReadDirectory(uint32_t offset, std::vector<uint8_t>& bytes, uint16_t& count, uint32_t& next);
  void TakeEntries(uint32_t offset, std::span<const uint8_t> bytes, uint16_t count,
                   bool main_chain);
  void TakeDataPieces(const Entry& offsets, const Entry& lengths);
  void VisitSubDirectories();
  void Note(uint64_t end) {
    if (end <= static_cast<uint64_t>(limit_))
      furthest_ = std::max(furthest_, static_cast<int64_t>(end));
  }

  SmartStream& stream_;
  const int64_t start_;
  const int64_t limit_;
  MeasureRules rules_;
  bool little_endian_ = true;
  std::unordered_set<uint32_t> seen_;
  std::vector<uint32_t> pending_;  // sub-directories still to visit
  uint64_t pieces_read_ = 0;
  uint64_t value_reads_ = 0;
  uint64_t entries_read_ = 0;
  int64_t furthest_ = 0;
  TiffWalkResult result_;
};

bool Walker::ReadNumbers(const Entry& entry, uint64_t first, uint64_t n,
                         std::vector<uint64_t>& out) {
  out.clear();
  if (entry.Type != kTypeShort && entry.Type != kTypeLong && entry.Type != kTypeIfd)
    return false;
  const uint64_t element = ElementBytes(entry.Type == kTypeIfd ? kTypeLong : entry.Type);
  n = std::min<uint64_t>(n, first < entry.Count ? entry.Count - first : 0);
  std::vector<uint8_t> held;
  std::span<const uint8_t> bytes;
  if (uint64_t{entry.Count} * element <= kInlineValueBytes) {
    if (first * element > entry.ValueField.size())
      return false;
    bytes = entry.ValueField.subspan(first * element);
  } else {
    const uint64_t end = uint64_t{entry.Value} + uint64_t{entry.Count} * element;
    if (end > static_cast<uint64_t>(limit_) || value_reads_ >= kMaxValueReads)
      return false;
    ++value_reads_;
    if (!ReadAt(entry.Value + first * element, n * element, held))
      return false;
    bytes = held;
  }
  out.reserve(n);
  for (uint64_t i = 0; i < n; ++i)
    out.push_back(element == 2 ? U16(bytes, i * element) : U32(bytes, i * element));
  return true;
}

bool Walker::ReadDirectory(uint32_t offset, std::vector<uint8_t>& bytes, uint16_t& count,
                           uint32_t& next) {
  if (!ReadAt(offset, kEntryCountBytes, bytes))
    return false;
  count = U16(bytes, 0);
  entries_read_ += count;
  if (entries_read_ > kMaxEntries)
    return false;
  const uint64_t entries = uint64_t{count} * kEntryBytes;
  if (!ReadAt(uint64_t{offset} + kEntryCountBytes, entries + kNextPointerBytes, bytes))
    return false;
  next = U32(bytes, entries);
  return true;
}

void Walker::TakeDataPieces(const Entry& offsets, const Entry& lengths) {
  const uint64_t pieces = std::min(offsets.Count, lengths.Count);
  std::vector<uint64_t> starts;
  std::vector<uint64_t> sizes;
  for (uint64_t first = 0; first < pieces && pieces_read_ < kMaxDataPieces;
       first += kPiecesPerRead) {
    const uint64_t n = std::min({kPiecesPerRead, pieces - first, kMaxDataPieces - pieces_read_});
    if (!ReadNumbers(offsets, first, n, starts) || !ReadNumbers(lengths, first, n, sizes))
      return;
    pieces_read_ += n;
    for (size_t i = 0; i < starts.size() && i < sizes.size(); ++i) {
      const uint64_t end = starts[i] + sizes[i];
      if (end <= static_cast<uint64_t>(limit_))
        result_.DataEnd = std::max(result_.DataEnd, static_cast<int64_t>(end));
    }
    rules_.Tick();
  }
}

void Walker::TakeEntries(uint32_t offset, std::span<const uint8_t> bytes, uint16_t count,
                         bool main_chain) {
  Note(uint64_t{offset} + kEntryCountBytes + uint64_t{count} * kEntryBytes + kNextPointerBytes);
  Entry strips[2];
  Entry tiles[2];
  Entry jpeg[2];
  std::vector<uint64_t> numbers;
  for (uint16_t i = 0; i < count; ++i) {
    Entry entry;
    const size_t at = size_t{i} * kEntryBytes;
    entry.Tag = U16(bytes, at + kEntryTag);
    entry.Type = U16(bytes, at + kEntryType);
    entry.Count = U32(bytes, at + kEntryCount);
    entry.Value = U32(bytes, at + kEntryValue);
    entry.ValueField = bytes.subspan(at + kEntryValue, kInlineValueBytes);
    // Values longer than four bytes lie elsewhere in the file; shorter ones sit in the entry.
    const uint64_t value_bytes = uint64_t{entry.Count} * ElementBytes(entry.Type);
    if (value_bytes > kInlineValueBytes)
      Note(uint64_t{entry.Value} + value_bytes);
    switch (entry.Tag) {
      case kTagImageWidth:
      case kTagImageLength:
        if (main_chain && ReadNumbers(entry, 0, 1, numbers) && !numbers.empty()) {
          uint64_t& keep = entry.Tag == kTagImageWidth ? result_.Width : result_.Height;
          keep = std::max(keep, numbers[0]);
        }
        break;
      case kTagBitsPerSample:
        if (main_chain && ReadNumbers(entry, 0, kMaxBitsPerSampleValues, numbers)) {
          for (uint64_t bits : numbers)
            result_.BitsPerSample = std::max(result_.BitsPerSample, bits);
        }
        break;
      case kTagStripOffsets:
        strips[0] = entry;
        break;
      case kTagStripByteCounts:
        strips[1] = entry;
        break;
      case kTagTileOffsets:
        tiles[0] = entry;
        break;
      case kTagTileByteCounts:
        tiles[1] = entry;
        break;
      case kTagJpegOffset:
        jpeg[0] = entry;
        break;
      case kTagJpegLength:
        jpeg[1] = entry;
        break;
      case kTagSubIfds:
      case kTagExifIfd:
      case kTagGpsIfd:
      case kTagInteropIfd:
        if (ReadNumbers(entry, 0, kMaxSubDirectoriesPerEntry, numbers)) {
          for (uint64_t sub : numbers) {
            if (pending_.size() < kMaxPendingSubDirectories)
              pending_.push_back(static_cast<uint32_t>(sub));
          }
        }
        break;
      default:
        break;
    }
  }
  TakeDataPieces(strips[0], strips[1]);
  TakeDataPieces(tiles[0], tiles[1]);
  TakeDataPieces(jpeg[0], jpeg[1]);
}

// Sub-directories only add to the furthest end: one that cannot be read is passed over.
void Walker::VisitSubDirectories() {
  std::vector<uint8_t> bytes;
  while (!pending_.empty() && seen_.size() < kMaxDirectories) {
    uint32_t offset = pending_.back();
    pending_.pop_back();
    // A sub-directory may have a chain of its own.
    while (offset != 0 && offset % 2 == 0 && offset <= static_cast<uint64_t>(limit_) &&
           seen_.size() < kMaxDirectories && seen_.insert(offset).second) {
      stream_.Seek(start_ + offset);
      if (rules_.AllocationStop())
        break;
      rules_.Tick();
      uint16_t count = 0;
      uint32_t next = 0;
      if (!ReadDirectory(offset, bytes, count, next))
        break;
      TakeEntries(offset, bytes, count, false);
      offset = next;
    }
  }
}

TiffWalkResult Walker::Run() {
  std::vector<uint8_t> bytes;
  if (!ReadAt(0, kHeaderRead, bytes))
    return {};
  little_endian_ = bytes[0] == 'I' && bytes[1] == 'I';
  uint32_t offset = U32(bytes, kFirstDirectoryOffset);
  int64_t pointer_sector_end = 0;
  int64_t last_pointer_end = 0;
  TiffWalkEnd end = TiffWalkEnd::kLastDirectory;
  if (offset > static_cast<uint64_t>(limit_))
    end = TiffWalkEnd::kLimit;
  while (end == TiffWalkEnd::kLastDirectory) {
    stream_.Seek(start_ + offset);
    if (rules_.AllocationStop())
      return {};
    rules_.Tick();
    // Directories start on a word boundary; a directory met twice would make the chain endless.
    if (offset % 2 != 0 || seen_.size() >= kMaxDirectories || !seen_.insert(offset).second)
      return {};
    uint16_t count = 0;
    uint32_t next = 0;
    if (!ReadDirectory(offset, bytes, count, next))
      return {};
    TakeEntries(offset, bytes, count, true);
    const uint64_t pointer_end =
        uint64_t{offset} + kEntryCountBytes + uint64_t{count} * kEntryBytes + kNextPointerBytes;
    pointer_sector_end =
        static_cast<int64_t>((pointer_end + kSectorBytes - 1) / kSectorBytes * kSectorBytes);
    last_pointer_end = static_cast<int64_t>(pointer_end);
    if (next == 0)
      break;
    if (next > static_cast<uint64_t>(limit_) || pointer_sector_end > limit_)
      end = TiffWalkEnd::kLimit;
    offset = next;
  }
  VisitSubDirectories();
  result_.End = end;
  // A file that ends with its last directory ends right behind the next-directory pointer: the
  // rest of that sector is whatever followed the file on the disk. TIFF keeps its pieces on word
  // boundaries, so a file whose last piece ends on an odd byte carries one byte of padding.
  const int64_t furthest = std::max({last_pointer_end, furthest_, result_.DataEnd});
  result_.Size = furthest + furthest % 2;
  return result_;
}

}  // namespace

TiffWalkResult WalkTiffDirectories(SmartStream& stream, int64_t limit, TScanThread* scan) {
  StreamPositionScope keep(stream);
  Walker walker(stream, limit, scan);
  return walker.Run();
}

}  // namespace kestory

/*
 * Finds where a ZIP-based package that begins at the stream's position ends. It reads forward in
 * growing blocks, looking for an end record whose own offset in the package equals the central
 * directory offset plus size that the record names. AnalyzeZipPackage runs that search.
 * ZipPackageCache keeps one result per candidate, and Measure accepts it only after
 * ZipPackageEndIsPresent reads the record back. Every reading function restores the stream
 * position through StreamPositionScope.
 */
#include "smart/detectors/zip_package_analysis.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/little_endian.h"
#include "smart/measure_rules.h"

namespace kestory {
namespace {

using platform::ReadLe16;
using platform::ReadLe32;

// The end record is searched for in the first 64 MiB of a package.
constexpr int64_t kSearchLimit = 0x4000000;
// The first read takes 64 KiB and each later one doubles, capped at kLargestReadUnit, so a small
// package costs one small read and a large one needs few reads.
constexpr int64_t kFirstReadUnit = 0x10000;
constexpr int64_t kLargestReadUnit = 0x400000;

// An offset with fewer than four bytes after it gives false instead of reading past the span.
bool EndRecordAt(std::span<const uint8_t> bytes, size_t at) {
  return at + 4 <= bytes.size() && std::memcmp(bytes.data() + at, kZipEndRecordSignature, 4) == 0;
}

// FNV-1a over the candidate's first sector.
uint64_t FirstSectorDigest(SmartStream& stream) {
  // The digest read moves the stream; the scope puts it back so the analysis still starts at the
  // candidate.
  StreamPositionScope scope(stream);
  uint8_t sector[512] = {};
  // A failed read digests nothing and leaves the starting value; a short read digests only the
  // bytes it got.
  const int64_t count = std::max<int64_t>(stream.Read(sector, sizeof sector), 0);
  uint64_t digest = 0xCBF29CE484222325;
  for (int64_t i = 0; i < count; ++i)
    digest = (digest ^ sector[i]) * 0x100000001B3;
  return digest;
}

}  // namespace

const ZipPackage& ZipPackageCache::Analyze(SmartStream& stream, TScanThread* scan,
                                           bool let_messages_through) {
  // A stream address can be reused for another device, so position, device size and first-sector
  // digest must match as well; braced initialization reads Position before the digest read.
  const Key key{&stream, stream.Position(), stream.Size(), FirstSectorDigest(stream)};
  // A cached empty result (Size 0) is reused as it is; a found package is reused only while its
  // end record still reads back with the same directory figures.
  if (key == key_ && (package_.Size == 0 || ZipPackageEndIsPresent(stream, package_)))
    return package_;
  // Emptied first: an analysis that throws leaves no result behind for this key.
  key_ = {};
  package_ = AnalyzeZipPackage(stream, scan, let_messages_through);
  // The key is set only after the analysis has returned, so a throw leaves key_ empty and the next
  // call analyses again.
  key_ = key;
  return package_;
}

ZipPackage AnalyzeZipPackage(SmartStream& stream, TScanThread* scan, bool let_messages_through) {
  StreamPositionScope scope(stream);
  // Package offsets count from here, and the scope restores this position on every return.
  const int64_t candidate = scope.Start();
  MeasureRules rules(stream, scan);
  // The bytes not yet searched, from package offset window_start on: an end record that a read
  // border cuts is completed by the next read.
  std::vector<uint8_t> window;
  int64_t window_start = 0;
  int64_t unit = kFirstReadUnit;
  // The test is made before each read, so the last read can carry the window up to one unit past
  // kSearchLimit.
  while (window_start + static_cast<int64_t>(window.size()) <= kSearchLimit) {
    const int64_t reached = window_start + static_cast<int64_t>(window.size());
    // AllocationStop judges the stream's position, so the stream must stand at the next unread
    // byte before the check.
    stream.Seek(candidate + reached);
    if (rules.AllocationStop() || rules.StopRequested())
      break;
    // No room is taken for bytes the device does not have.
    const int64_t wanted = std::min(unit, stream.Size() - stream.Position());
    if (wanted <= 0)
      break;
    const size_t kept = window.size();
    // The window is grown before the read and cut back to what was actually read, so a short or
    // failed read leaves no zero bytes behind.
    window.resize(kept + static_cast<size_t>(wanted));
    const int64_t got = stream.Read(window.data() + kept, wanted);
    window.resize(kept + static_cast<size_t>(std::max<int64_t>(got, 0)));
    if (got <= 0)
      break;
    if (let_messages_through)
      rules.Tick();
    // Read sizes run 64 KiB, 128 KiB, 256 KiB, 512 KiB, 1 MiB, 2 MiB, then 4 MiB for every later
    // read.
    unit = std::min(unit * 2, kLargestReadUnit);

    const std::span<const uint8_t> bytes(window);
    size_t i = 0;
    for (; i + 4 <= bytes.size(); ++i) {
      if (!EndRecordAt(bytes, i))
        continue;
      // Breaking here leaves i at the record, so the erase below keeps the partial record for the
      // next turn.
      if (i + kZipEndRecordSize > bytes.size())
        break;  // the rest of the record comes with the next read
      const uint32_t directory_size = ReadLe32(bytes, i + kZipEndCentralDirectorySize);
      const uint32_t directory_offset = ReadLe32(bytes, i + kZipEndCentralDirectoryOffset);
      // A ZIP64 package keeps its real central directory figures elsewhere; it is not measured.
      if (directory_size == kZip64Marker || directory_offset == kZip64Marker)
        return {};
      const int64_t directory_end = int64_t{directory_offset} + directory_size;
      // Worked example: directory offset 1000 and size 200 give directory_end 1200; a record at
      // package offset 1100 rejects the package, and a record at 1200 with a 10-byte comment gives
      // Size 1200 + 22 + 10 = 1232.
      const int64_t at = window_start + static_cast<int64_t>(i);
      if (at < directory_end)
        return {};
      if (at == directory_end) {
        ZipPackage package;
        package.CentralDirectoryOffset = directory_offset;
        package.CentralDirectorySize = directory_size;
        package.Size =
            directory_end + kZipEndRecordSize + ReadLe16(bytes, i + kZipEndCommentLength);
        return package;
      }
      // An end record beyond the directory it names belongs to something stored in the package.
    }
    // After a full scan, i is the first offset with fewer than four bytes left, so at most three
    // tail bytes stay to complete a cut signature; after a break, the partial record stays.
    window.erase(window.begin(), window.begin() + static_cast<std::ptrdiff_t>(i));
    window_start += static_cast<int64_t>(i);
  }
  // The limit, a stop request, an allocated cluster, the device end or a failed read ends the
  // search with no package.
  return {};
}

SmartMeasure ZipPackageCache::Measure(SmartStream& stream, TScanThread* scan) {
  // true: a sweep measure lets messages through and gives the analyzing report while it reads.
  const ZipPackage& package = Analyze(stream, scan, true);
  // Checked even after a fresh analysis; for an empty result this is false from Size alone.
  if (!ZipPackageEndIsPresent(stream, package))
    return {};
  // StartAdjust is 0 because the package is measured from the candidate itself.
  return {package.Size, 0, kSmartAccepted};
}

bool ZipPackageEndIsPresent(SmartStream& stream, const ZipPackage& package) {
  if (package.Size <= 0)
    return false;
  StreamPositionScope scope(stream);
  uint8_t record[kZipEndRecordSize] = {};
  // The record must follow straight after the central directory, the same rule the analysis used.
  stream.Seek(scope.Start() + package.CentralDirectoryOffset + package.CentralDirectorySize);
  // A short read, for example when the device now ends earlier, counts as absent.
  if (stream.Read(record, kZipEndRecordSize) != kZipEndRecordSize)
    return false;
  const std::span<const uint8_t> bytes(record);
  // The comment length is not compared, only the signature and the two directory fields.
  return EndRecordAt(bytes, 0) &&
         ReadLe32(bytes, kZipEndCentralDirectorySize) == package.CentralDirectorySize &&
         ReadLe32(bytes, kZipEndCentralDirectoryOffset) == package.CentralDirectoryOffset;
}

bool ZipCentralDirectoryContains(SmartStream& stream, const ZipPackage& package,
                                 std::string_view name) {
  if (package.Size <= 0 || package.CentralDirectorySize <= 0)
    return false;
  StreamPositionScope scope(stream);
  // The size came from a 32-bit field below the ZIP64 marker, and the whole directory is read in
  // one piece.
  std::vector<uint8_t> directory(static_cast<size_t>(package.CentralDirectorySize));
  stream.Seek(scope.Start() + package.CentralDirectoryOffset);
  if (stream.Read(directory.data(), package.CentralDirectorySize) != package.CentralDirectorySize)
    return false;
  // A plain byte search: name "a.xml" is also found inside "data.xml" or inside a comment.
  return BytesContain(directory, name);
}

bool ZipLocalHeaderNamed(std::span<const uint8_t> bytes, std::string_view name) {
  // The size test covers the 30-byte fixed header plus the name, so each compare stays inside
  // bytes; the stored length must equal name's size exactly.
  return bytes.size() >= kZipLocalName + name.size() &&
         std::memcmp(bytes.data(), kZipLocalHeaderSignature, 4) == 0 &&
         ReadLe16(bytes, kZipLocalNameLength) == name.size() &&
         std::memcmp(bytes.data() + kZipLocalName, name.data(), name.size()) == 0;
}

bool ZipLocalHeaderNameBegins(std::span<const uint8_t> bytes, std::string_view prefix) {
  // Unlike ZipLocalHeaderNamed, a longer stored name passes: a stored length of 10 with a 4-byte
  // prefix matches when the first 4 name bytes agree.
  return bytes.size() >= kZipLocalName + prefix.size() &&
         std::memcmp(bytes.data(), kZipLocalHeaderSignature, 4) == 0 &&
         ReadLe16(bytes, kZipLocalNameLength) >= prefix.size() &&
         std::memcmp(bytes.data() + kZipLocalName, prefix.data(), prefix.size()) == 0;
}

bool BytesContain(std::span<const uint8_t> bytes, std::string_view text) {
  const auto* first = reinterpret_cast<const uint8_t*>(text.data());
  // An empty text makes std::search return bytes.begin(), so it counts as contained unless bytes
  // is empty.
  return std::search(bytes.begin(), bytes.end(), first, first + text.size()) != bytes.end();
}

}  // namespace kestory

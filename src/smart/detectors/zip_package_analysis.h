// ZIP-based documents (Office Open XML, OpenDocument) are measured from their first local header:
// the package ends with the end-of-central-directory record whose own position, counted from the
// package start, equals the central directory's offset plus its size. The search for that record
// runs once per candidate; the three types of a unit ask for it in turn and share the result.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "smart/smart_filters.h"
#include "smart/smart_stream.h"

namespace kestory {

class TScanThread;

// ZIP record signatures and the end record's fields.
constexpr uint8_t kZipLocalHeaderSignature[4] = {0x50, 0x4B, 0x03, 0x04};
constexpr uint8_t kZipEndRecordSignature[4] = {0x50, 0x4B, 0x05, 0x06};
constexpr int64_t kZipEndRecordSize = 22;
constexpr size_t kZipEndCentralDirectorySize = 12;
constexpr size_t kZipEndCentralDirectoryOffset = 16;
constexpr size_t kZipEndCommentLength = 20;
// Local file header fields.
constexpr size_t kZipLocalNameLength = 26;
constexpr size_t kZipLocalName = 30;
// A 32-bit field at this value means the real one sits in a ZIP64 record.
constexpr uint32_t kZip64Marker = 0xFFFFFFFF;

struct ZipPackage {
  int64_t CentralDirectoryOffset = 0;  // from the package start
  int64_t CentralDirectorySize = 0;
  int64_t Size = 0;  // 0: no end record was found
};

// One unit's analysis cache: the stream and candidate it was made for, and its result. A stream
// object's address can come back for another device (the next sweep, the next test), so the
// candidate is also known by the device size and a digest of its first sector, and a found end
// record is looked at again before the result is reused.
class ZipPackageCache {
 public:
  // The package that begins at the stream's position, from the cache when it was made for this
  // candidate. The stream is left where it was. let_messages_through is false when the caller
  // has no scan context to pump for (a signature test).
  const ZipPackage& Analyze(SmartStream& stream, TScanThread* scan, bool let_messages_through);
  // The measure of a package type: the size of the package found at the stream's position, when
  // its end record is still where the analysis found it.
  SmartMeasure Measure(SmartStream& stream, TScanThread* scan);

 private:
  struct Key {
    const SmartStream* stream = nullptr;
    int64_t candidate = -1;
    int64_t device_size = -1;
    uint64_t first_sector = 0;
    bool operator==(const Key&) const = default;
  };
  Key key_;
  ZipPackage package_;
};

// Searches from the stream's position for the package's end record (see above). The search ends
// with nothing found at an end record that lies before the central directory it names, at one
// that needs ZIP64 fields, or after 0x4000000 bytes.
ZipPackage AnalyzeZipPackage(SmartStream& stream, TScanThread* scan, bool let_messages_through);

// True when the end record named by the package still lies where it was found (a cached result
// can outlive the bytes it was made from).
bool ZipPackageEndIsPresent(SmartStream& stream, const ZipPackage& package);

// Reads the package's central directory (the stream stands at the package start) and tells
// whether it holds the bytes of name at any offset.
bool ZipCentralDirectoryContains(SmartStream& stream, const ZipPackage& package,
                                 std::string_view name);

// True when bytes hold a local file header whose file name is name.
bool ZipLocalHeaderNamed(std::span<const uint8_t> bytes, std::string_view name);

// True when bytes hold a local file header whose file name begins with prefix.
bool ZipLocalHeaderNameBegins(std::span<const uint8_t> bytes, std::string_view prefix);

// True when bytes holds the bytes of text at any offset.
bool BytesContain(std::span<const uint8_t> bytes, std::string_view text);

}  // namespace kestory

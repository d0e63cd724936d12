// The content detector of PDF documents.
#include "smart/detectors/detectors.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "app/text_ids.h"
#include "smart/measure_rules.h"
#include "smart/smart_filters.h"

namespace kestory {
namespace {

constexpr int32_t kLeastDetectBytes = 16;
// The first line is examined up to this many characters.
constexpr size_t kFirstLineLimit = 17;
constexpr std::string_view kHeader = "%PDF-";
constexpr std::string_view kEndMarker = "%%EOF";
// Reading stops once the bytes before the current read pass 256 MiB.
constexpr int64_t kSearchLimit = 0x10000000;
constexpr int64_t kSectorSize = 512;
constexpr int64_t kFirstReadUnit = 0x10000;
constexpr int64_t kLargestReadUnit = 0x400000;

bool FirstLineCharacter(uint8_t c) {
  return c == '\n' || c == '\r' || c == ' ' || c == '%' || c == '-' || c == '.' ||
         (c >= '0' && c <= '9') || c == 'D' || c == 'F' || c == 'P';
}

bool LineEnd(uint8_t c) {
  return c == '\n' || c == '\r';
}

// The first line: up to its line end (included) or kFirstLineLimit characters, all of them of the
// header's alphabet; it names the header "%PDF-" and a version with a full stop.
bool FirstLineNamesHeader(const uint8_t* bytes, size_t count) {
  std::string line;
  for (size_t i = 0; i < kFirstLineLimit && i < count; ++i) {
    if (!FirstLineCharacter(bytes[i]))
      return false;
    line.push_back(static_cast<char>(bytes[i]));
    if (LineEnd(bytes[i]))
      break;
  }
  const size_t header = line.find(kHeader);
  if (header == std::string::npos)
    return false;
  const size_t dot = line.find('.', header + kHeader.size());
  return dot != std::string::npos && line.find_first_of("\r\n", header) > dot;
}

bool Detect(SmartStream& stream, const uint8_t* bytes, int32_t count) {
  (void)stream;
  return bytes != nullptr && count >= kLeastDetectBytes &&
         FirstLineNamesHeader(bytes, static_cast<size_t>(count));
}

// The document's bytes, read ahead from its start in growing pieces; bytes already passed are
// dropped.
class DocumentWindow {
 public:
  DocumentWindow(SmartStream& stream, MeasureRules& rules, int64_t start)
      : stream_(stream), rules_(rules), start_(start) {}

  int64_t Begin() const { return window_start_; }
  int64_t End() const { return window_start_ + static_cast<int64_t>(bytes_.size()); }
  uint8_t operator[](int64_t at) const { return bytes_[static_cast<size_t>(at - window_start_)]; }
  // The first offset from from on where text lies wholly in the window, or -1.
  int64_t Find(int64_t from, std::string_view text) const {
    if (from >= End())
      return -1;
    const auto first =
        bytes_.begin() + static_cast<std::ptrdiff_t>(std::max(from, Begin()) - Begin());
    const auto found = std::search(first, bytes_.end(), text.begin(), text.end());
    return found == bytes_.end() ? -1 : Begin() + (found - bytes_.begin());
  }
  bool Holds(int64_t at, std::string_view text) const {
    return at >= Begin() && at + static_cast<int64_t>(text.size()) <= End() &&
           std::memcmp(bytes_.data() + (at - window_start_), text.data(), text.size()) == 0;
  }

  // Reads the next piece. False when nothing more can be read: the device ends, the next
  // cluster is in use, the user stopped, or the read limit was passed.
  bool More() {
    if (ended_ || End() > kSearchLimit) {
      ended_ = true;
      return false;
    }
    stream_.Seek(start_ + End());
    if (rules_.AllocationStop() || rules_.StopRequested()) {
      ended_ = true;
      return false;
    }
    // No room is taken for bytes the device does not have.
    const int64_t wanted = std::min(unit_, stream_.Size() - stream_.Position());
    const size_t kept = bytes_.size();
    bytes_.resize(kept + static_cast<size_t>(std::max<int64_t>(wanted, 0)));
    const int64_t got = wanted > 0 ? stream_.Read(bytes_.data() + kept, wanted) : 0;
    bytes_.resize(kept + static_cast<size_t>(std::max<int64_t>(got, 0)));
    if (got <= 0) {
      ended_ = true;
      return false;
    }
    rules_.Tick();
    unit_ = std::min(unit_ * 2, kLargestReadUnit);
    return true;
  }
  bool Ended() const { return ended_; }

  // Forgets the bytes before at.
  void DropBefore(int64_t at) {
    const int64_t count = std::clamp<int64_t>(at - window_start_, 0, bytes_.size());
    bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(count));
    window_start_ += count;
  }

 private:
  SmartStream& stream_;
  MeasureRules& rules_;
  int64_t start_;
  std::vector<uint8_t> bytes_;
  int64_t window_start_ = 0;
  int64_t unit_ = kFirstReadUnit;
  bool ended_ = false;
};

bool PdfWhiteSpace(uint8_t c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
}

bool Digit(uint8_t c) {
  return c >= '0' && c <= '9';
}

// True when the bytes from at on (up to end) begin what an incremental update adds to a
// document: an object ("12 0 obj"), a cross-reference section, a trailer, or a comment line that
// is not the header of another document.
bool UpdateFollows(const DocumentWindow& bytes, int64_t at, int64_t end) {
  while (at < end && PdfWhiteSpace(bytes[at]))
    ++at;
  if (at >= end)
    return false;
  if (bytes.Holds(at, "xref") || bytes.Holds(at, "trailer") || bytes.Holds(at, "startxref"))
    return true;
  if (bytes[at] == '%')
    return !bytes.Holds(at, kHeader) && !bytes.Holds(at, kEndMarker);
  // Object number, blanks, generation number, blanks, "obj".
  for (int field = 0; field < 2; ++field) {
    const int64_t digits = at;
    while (at < end && Digit(bytes[at]))
      ++at;
    const int64_t blanks = at;
    while (at < end && PdfWhiteSpace(bytes[at]))
      ++at;
    if (at == digits || at == blanks)
      return false;
  }
  return bytes.Holds(at, "obj");
}

// Bytes another file can begin with, tested at the start of each sector the search passes.
struct LeadSignature {
  std::string_view bytes;
  int64_t at;  // offset in the sector
};
constexpr LeadSignature kOtherFiles[] = {
    {"\xFF\xD8\xFF", 0},                      // JPEG
    {"\x89PNG\r\n\x1A\n", 0},                 // PNG
    {"GIF87a", 0},                            // GIF
    {"GIF89a", 0},                            //
    {"PK\x03\x04", 0},                        // ZIP and the packages built on it
    {"Rar!\x1A\x07", 0},                      // RAR
    {"7z\xBC\xAF\x27\x1C", 0},                // 7z
    {"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 0},  // compound file (DOC, XLS, PPT)
    {std::string_view("II*\0", 4), 0},        // TIFF and camera raw
    {std::string_view("MM\0*", 4), 0},        //
    {"ftyp", 4},                              // ISO media: HEIC, MP4, QuickTime
};
// The bytes of a sector's start the tests need.
constexpr int64_t kLeadBytes = 24;

// True when the bytes at `at` (a sector start) are where a stream's body begins: right behind
// the "stream" keyword and its line end. An image stored whole in a stream (a JPEG under
// DCTDecode) begins there, with its own signature.
bool StreamBodyBegins(const DocumentWindow& bytes, int64_t at) {
  for (const std::string_view keyword : {"stream\r\n", "stream\n", "stream\r"}) {
    const int64_t keyword_at = at - static_cast<int64_t>(keyword.size());
    if (bytes.Holds(keyword_at, keyword))
      return !bytes.Holds(keyword_at - 3, "end");
  }
  return false;
}

// True when the sector at `at` begins another file: a document header, or another format's
// signature anywhere but at the start of a stream body.
bool AnotherFileBegins(const DocumentWindow& bytes, int64_t at) {
  uint8_t lead[kLeadBytes] = {};
  const int64_t count = std::min(kLeadBytes, bytes.End() - at);
  for (int64_t i = 0; i < count; ++i)
    lead[i] = bytes[at + i];
  bool signature = false;
  for (const LeadSignature& other : kOtherFiles) {
    signature =
        signature || (other.at + static_cast<int64_t>(other.bytes.size()) <= count &&
                      std::memcmp(lead + other.at, other.bytes.data(), other.bytes.size()) == 0);
  }
  if (!signature) {
    uint8_t sector[kLeastDetectBytes + kFirstLineLimit] = {};
    std::memcpy(sector, lead, static_cast<size_t>(std::min<int64_t>(count, sizeof sector)));
    signature = count >= kLeastDetectBytes && FirstLineNamesHeader(sector, sizeof sector);
  }
  return signature && !StreamBodyBegins(bytes, at);
}

// A document taken up to where another file begins: its end marker was not found.
SmartMeasure CutShort(int64_t end) {
  SmartMeasure cut{end, 0, kSmartAccepted};
  cut.Complete = false;
  return cut;
}

// The document ends after an "%%EOF" line that no incremental update follows. What follows the
// marker's line end in the same and the next sector tells whether an update comes. The search
// ends earlier at a sector that begins another file: a document whose end marker was never
// reached (cut off, or overwritten further on) is taken up to there and marked incomplete, and
// the search time stays in proportion to the document.
SmartMeasure Measure(SmartStream& stream, int32_t type_id, TScanThread* scan) {
  (void)type_id;
  StreamPositionScope scope(stream);
  MeasureRules rules(stream, scan);
  DocumentWindow bytes(stream, rules, scope.Start());
  const int64_t marker_size = static_cast<int64_t>(kEndMarker.size());
  // The bytes kept before a sector start for the stream keyword test.
  constexpr int64_t kKeptBeforeSector = 16;
  int64_t at = 0;                     // the next offset to look for the marker at
  int64_t next_sector = kSectorSize;  // the next sector start to test for another file
  while (true) {
    const int64_t found = bytes.Find(at, kEndMarker);
    const int64_t until = found >= 0 ? found : bytes.End();
    while (next_sector < until && (next_sector + kLeadBytes <= bytes.End() || bytes.Ended())) {
      if (AnotherFileBegins(bytes, next_sector))
        return CutShort(next_sector);
      next_sector += kSectorSize;
    }
    if (found < 0 || next_sector < found) {
      if (bytes.Ended())
        return {};
      // The marker's first bytes may end this piece: they are searched again with the next.
      if (found < 0)
        at = std::max(at, bytes.End() - marker_size + 1);
      bytes.DropBefore(std::min(at, next_sector - kKeptBeforeSector));
      bytes.More();
      continue;
    }
    at = found;
    const int64_t after = at + marker_size;
    const int64_t look_end = (after / kSectorSize + 2) * kSectorSize;
    while (bytes.End() < look_end && bytes.More()) {
    }
    const int64_t end = std::min(look_end, bytes.End());
    int64_t line_end = after;
    if (line_end < end && bytes[line_end] == '\r')
      ++line_end;
    if (line_end < end && bytes[line_end] == '\n')
      ++line_end;
    if (!UpdateFollows(bytes, line_end, end))
      return {line_end, 0, kSmartAccepted};
    at = after;
  }
}

}  // namespace

void RegisterPdfDetector() {
  {
    TSmartFilterInfo info;
    info.Detect = Detect;
    info.Measure = Measure;
    info.Description = text::kSmartTypePdf;
    info.TypeId = 19;
    info.Order = 19;
    info.MaxSize = 0x10000000;
    info.SkipFound = false;
    info.DefaultExt = "PDF";
    info.Extensions = {"PDF"};
    info.Group = kSmartGroupOtherDocuments;
    // The first characters the first-line test can accept before the header.
    info.LeadBytes = {' ', '%', '-', '.', '0', '1', '2', '3', '4',
                      '5', '6', '7', '8', '9', 'D', 'F', 'P'};
    RegisterSmartFilter(info);
  }
}

}  // namespace kestory

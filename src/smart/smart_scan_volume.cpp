/*
 * Runs the content sweep over the current drive. SmartSweep fetches 128-sector chunks from a
 * SweepReader, skips clusters in use when sdtex is off, and tests each sector first as a resident
 * MFT record and then against the enabled detectors. A detected file is measured, checked against
 * its type's size limit and the device bounds, and catalogued as a carved file; a type with
 * SkipFound makes the sweep jump past the file. While Run is active, measures read through the
 * read-ahead. SmartScanVolume enables the chosen types, opens the stream and runs one sweep.
 */
#include "smart/smart_scan_volume.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "app/settings.h"
#include "app/text_ids.h"
#include "app/texts.h"
#include "catalogue/catalogue.h"
#include "catalogue/front_end.h"
#include "catalogue/scan_session.h"
#include "disk/drive_info.h"
#include "restore/data_routines.h"
#include "smart/carved_file_restore.h"
#include "smart/current_disk_stream.h"
#include "smart/detectors/detectors.h"
#include "smart/measure_rules.h"
#include "smart/smart_filters.h"
#include "smart/smart_type_masks.h"
#include "sweep/resident_file_record.h"
#include "sweep/sweep_reader.h"
#include "sweep/unreadable_log.h"

namespace kestory {
namespace {

constexpr int64_t kSectorBytes = 512;
// Sectors handed over by the read-ahead at once; it reads much larger blocks behind them.
constexpr int64_t kChunkSectors = 128;
// A resident record spans two sectors, so a hit moves the sweep on by 1024 / 512 = 2 sectors.
constexpr int64_t kRecordBytes = 1024;
constexpr auto kCountReportInterval = std::chrono::milliseconds(1000);
// The clock is looked at every so many sectors.
constexpr int64_t kClockCheckSectors = 64;
constexpr uint8_t kRecordSignature[] = {'F', 'I', 'L', 'E'};

using Clock = std::chrono::steady_clock;

// Zero-padded to at least eight digits: number 42 with extension jpg gives 00000042.jpg.
std::string CarvedName(int32_t number, const std::string& extension) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%.8d", number);
  return std::string(digits) + "." + extension;
}

class SmartSweep {
 public:
  // drive_ refers to the Drives entry; SmartScanVolume checks drive_index against Drives before
  // building the sweep.
  SmartSweep(TScanThread* scan, int32_t drive_index, TCurrentDiskStream& stream)
      : scan_(scan),
        drive_index_(drive_index),
        drive_(Drives[static_cast<size_t>(drive_index)]),
        stream_(stream),
        unreadable_(scan) {}

  void Run() {
    const int64_t start = drive_.StartOffset;
    // Worked example: TotalBytes 1,000,000 against 2000 sweep sectors of 512 bytes gives
    // 1,024,000; if the stream holds only 1,010,000 bytes past start, total is 1972 sectors.
    int64_t length =
        std::max(drive_.TotalBytes, drive_.Sweep.TotalSectors * int64_t{drive_.Sweep.SectorBytes});
    length = std::min(length, stream_.Size() - start);
    const int64_t total = length / kSectorBytes;
    if (total <= 0)
      return;
    SweepReader reader(*stream_.Source(), start, static_cast<uint32_t>(kSectorBytes), total,
                       [] { return StopRequested.load(); });
    // The measures read ahead of the sweep: what the read-ahead holds already is not read twice.
    stream_.SetReadThrough([&reader, start](int64_t position, void* out, int64_t count) {
      // Gives false for positions before start or for ranges the reader does not hold whole.
      return position >= start && reader.CopyHeld(position - start, out, count);
    });
    // The lambda refers to the local reader, so the scope clears the read-through on every exit,
    // including a throw.
    struct ReadThroughScope {
      TCurrentDiskStream& stream;
      ~ReadThroughScope() { stream.SetReadThrough(nullptr); }
    } read_through_scope{stream_};
    int32_t shown_percent = -1;
    int64_t s = 0;
    while (s < total && !StopRequested) {
      if (!Settings.sdtex) {
        // After a found file the sweep may stand inside a cluster in use.
        const int64_t at = start + s * kSectorBytes;
        stream_.Seek(at);
        stream_.SkipAllocated(start + length);
        // When SkipAllocated moved the stream, s jumps to the sector it reached, rounded down by
        // the division.
        if (stream_.Position() != at)
          s = (stream_.Position() - start) / kSectorBytes;
        if (s >= total)
          break;
      }
      // The last chunk is shorter: with total 1000 and s 960, n is 40.
      const int64_t n = std::min(kChunkSectors, total - s);
      SweptChunk chunk = reader.Fetch(s, n);
      if (chunk.stopped)
        break;
      // A lost device ends the sweep once the unreadable ranges seen so far have been logged.
      if (chunk.device_lost) {
        unreadable_.Flush();
        ReportLog(scan_,
                  UiText(text::kReadError) + " " + platform::SystemErrorText(chunk.lost_error));
        break;
      }
      unreadable_.ChunkStarts(s);
      for (const UnreadableSectors& range : chunk.unreadable)
        unreadable_.Add(range);

      const auto percent = static_cast<int32_t>(s * 100 / total);
      // Progress is reported only when the whole percent changes.
      if ((percent & 0xFF) != shown_percent) {
        shown_percent = percent & 0xFF;
        ReportProgress(scan_, percent);
      }
      if (scan_ == nullptr) {
        if (FrontEnd* front_end = CurrentFrontEnd())
          front_end->ProcessMessages();
      }
      // DetectChunk returns where to go on, which lies past this chunk when a skipped file runs
      // beyond it.
      s = DetectChunk(chunk.bytes, s, n, start);
    }
    unreadable_.Flush();
  }

 private:
  // Tests every sector of a chunk; the sector the sweep goes on from.
  int64_t DetectChunk(std::span<const uint8_t> bytes, int64_t first, int64_t count, int64_t start) {
    int64_t i = 0;
    while (i < count) {
      // The clock is checked at i = 0, 64, 128 and so on; a jump of i that misses a multiple waits
      // for the next one.
      if (i % kClockCheckSectors == 0)
        ReportCountWhenDue();
      // Returning the chunk end lets Run's loop see the stop and end the sweep.
      if (StopRequested)
        return first + count;
      const uint8_t* sector = bytes.data() + i * kSectorBytes;
      const int64_t position = start + (first + i) * kSectorBytes;
      // The cheap four-byte compare runs before the full record parse.
      if (std::memcmp(sector, kRecordSignature, sizeof kRecordSignature) == 0 &&
          ResidentRecordHit(bytes.subspan(static_cast<size_t>(i * kSectorBytes)), position)) {
        i += kRecordBytes / kSectorBytes;
        continue;
      }
      stream_.Seek(position);
      SmartDetection detection;
      if (DetectSmartType(stream_, sector, static_cast<int32_t>(kSectorBytes), detection)) {
        // The measure starts at the candidate, and the stream is put back afterwards for the next
        // sector.
        stream_.Seek(position);
        const SmartMeasure measure = MeasureSmartFile(stream_, detection.TypeId, scan_);
        stream_.Seek(position);
        // StartAdjust lets a file begin before the candidate: position 10240 with StartAdjust 512
        // gives data_start 9728.
        const int64_t data_start = position - measure.StartAdjust;
        // The last test keeps the whole file inside the device, and the size must not exceed the
        // type's MaxSize.
        if (measure.Acceptance == kSmartAccepted && measure.Size > 0 &&
            measure.Size <= SmartMaxSize(detection.TypeId) && data_start >= 0 &&
            data_start <= stream_.Size() - measure.Size) {
          Record(detection.TypeId, data_start, measure.Size,
                 CarvedName(CatalogueCount + 1, detection.DefaultExt),
                 measure.Complete ? kStatusExcellent : kStatusUnknown);
          if (detection.SkipFound) {
            // Worked example: Size 1300 rounds up to 3 sectors; a data_start of 5120 bytes past
            // start is sector 10, so the sweep goes on at sector 13.
            const int64_t sectors = (measure.Size + kSectorBytes - 1) / kSectorBytes;
            const int64_t next = (data_start - start) / kSectorBytes + sectors;
            // A file reaching past this chunk hands its next sector to Run, which fetches from
            // there.
            if (next >= first + count)
              return next;
            i = next - first;
            continue;
          }
        }
      }
      ++i;
    }
    return first + count;
  }

  // An MFT record of a small file held inside the record: caught whole when its extension is
  // one of the chosen types. True when the block is such a record (caught or not).
  bool ResidentRecordHit(std::span<const uint8_t> rest, int64_t position) {
    std::vector<uint8_t> joined;
    std::span<const uint8_t> record = rest;
    // The record starts in the chunk's last sector, so both sectors are read from the stream
    // instead.
    if (static_cast<int64_t>(rest.size()) < kRecordBytes) {
      // The record's second half lies beyond this chunk.
      joined.resize(kRecordBytes);
      stream_.Seek(position);
      if (stream_.Read(joined.data(), kRecordBytes) != kRecordBytes)
        return false;
      record = joined;
    }
    std::string name;
    int64_t size = 0;
    if (!IsResidentFileRecord(record.first(static_cast<size_t>(kRecordBytes)), nullptr, name, size))
      return false;
    // A record whose name is not of an enabled type still returns true, so its two sectors are
    // skipped, but nothing is catalogued.
    if (IsSmartExtension(name))
      Record(kResidentRecordHit, position, size, name);
    return true;
  }

  void Record(int32_t record_no, int64_t data_start, int64_t size, const std::string& name,
              int8_t status = kStatusExcellent) {
    // Prepare and Commit enclose the filling of one catalogue entry.
    FileInfo& entry = Catalogue.Prepare();
    entry.DriveIndex = static_cast<int8_t>(drive_index_);
    entry.Kind = CarvedFile;
    entry.RecordNo = record_no;
    entry.DriveLetter = drive_.Letter;
    entry.DataStart = data_start;
    entry.Size = size;
    entry.Name = PoolName(name);
    entry.ParentId = 0;
    entry.Status = status;
    // A carved file carries no dates of its own: none is listed and none is stamped on restore.
    entry.Created = kNoDate;
    entry.Modified = kNoDate;
    Catalogue.Commit();
  }

  void ReportCountWhenDue() {
    const Clock::time_point now = Clock::now();
    // At most once per second; last_count_report_ starts at the clock's epoch, so the first check
    // always reports.
    if (now - last_count_report_ <= kCountReportInterval)
      return;
    last_count_report_ = now;
    std::string line = UiText(text::kFilesDetected);
    // The count replaces the text's first %d; a text without one is shown unchanged.
    const size_t number = line.find("%d");
    if (number != std::string::npos)
      line.replace(number, 2, std::to_string(CatalogueCount));
    ReportStatus(scan_, line);
  }

  TScanThread* scan_;
  int32_t drive_index_;
  DriveInfo& drive_;
  TCurrentDiskStream& stream_;
  UnreadableLog unreadable_;
  Clock::time_point last_count_report_{};
};

}  // namespace

// Returns 1 when the sweep ran or when no types are chosen, and 0 for a bad drive index, an
// unopened stream or any exception.
int32_t SmartScanVolume(TScanThread* scan) {
  const int32_t mask = Settings.mask1;
  ReportLog(scan, UiText(text::kUsingSmartScan) + " " + SmartMaskText(mask));
  // Enabled before the check, so the registry matches the setting either way.
  EnableSmartFilters(mask);
  if (!SelectsSmartTypes(mask)) {
    // Nothing to look for is not a scan that found nothing: say where the types are chosen.
    ReportLog(scan, UiText(text::kSmartScanNoTypes));
    return 1;
  }
  if (CurrentDrive < 0 || CurrentDrive >= static_cast<int32_t>(Drives.size()))
    return 0;
  try {
    TCurrentDiskStream stream;
    if (!stream.IsOpen())
      return 0;
    stream.Source()->SetAccessHint(platform::AccessHint::Sequential);
    const Clock::time_point started = Clock::now();
    // Each sweep starts its report clock at now, so the first analyzing report comes only after a
    // full interval.
    ResetSmartAnalyzingClock();
    ReportLog(scan, UiText(text::kStartingDetection) + UiText(text::kDetectionEllipsis));
    SmartSweep sweep(scan, CurrentDrive, stream);
    sweep.Run();
    ReportProgress(scan, 100);
    ReportLog(scan, TotalScanTimeText(Clock::now() - started));
    return 1;
  } catch (...) {
    return 0;
  }
}

void RegisterSmartScanEngine() {
  // Registers the detectors, the sweep as the Smart engine, and CopyCarvedFile as the data routine
  // for CarvedFile entries.
  RegisterSmartDetectors();
  RegisterEngine(EngineRole::Smart, SmartScanVolume);
  RegisterDataRoutine(CarvedFile, CopyCarvedFile);
}

}  // namespace kestory

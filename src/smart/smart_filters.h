// The registry of content detectors: one record per file type, each with a signature test
// (Detect) and a routine that finds where the file ends (Measure), kept in detection order.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "smart/smart_stream.h"

namespace kestory {

class TScanThread;

// What a Measure found. Acceptance is 100 when the file was measured, 0 when it was rejected
// (Size 0). StartAdjust: bytes by which the file begins before the candidate sector.
// Complete is false for a file taken up to where it breaks off (another file's start, data its
// format cannot hold there) or whose closing structure fails its check: its bytes are kept, but
// the sweep does not rate it as intact.
struct SmartMeasure {
  int64_t Size = 0;
  int64_t StartAdjust = 0;
  uint8_t Acceptance = 0;
  bool Complete = true;
};
constexpr uint8_t kSmartAccepted = 100;

// The detector contract.
// Detect: the stream stands at the candidate sector, bytes are the candidate's bytes (count is
// 512); it may read further from the stream (the caller puts it back before the next detector).
// Measure: the stream stands at the candidate sector; it reads ahead and leaves the stream where
// it was given. scan is null when the sweep runs on the main thread.
using SmartDetectRoutine = bool (*)(SmartStream& stream, const uint8_t* bytes, int32_t count);
using SmartMeasureRoutine = SmartMeasure (*)(SmartStream& stream, int32_t type_id,
                                             TScanThread* scan);

// Group codes.
constexpr int8_t kSmartGroupImages = -1;
constexpr int8_t kSmartGroupArchives = -2;
constexpr int8_t kSmartGroupMsOffice = -3;
constexpr int8_t kSmartGroupOtherDocuments = -4;
constexpr int8_t kSmartGroupOpenOffice = -5;

// The largest size a type without a limit of its own accepts.
constexpr int64_t kSmartUnlimitedSize = 0x7FFFFFFFFFFFFFFE;

struct TSmartFilterInfo {
  SmartDetectRoutine Detect = nullptr;
  SmartMeasureRoutine Measure = nullptr;
  int32_t Description = 0;  // text number of the type's description ("JPEG/JPG images")
  int32_t TypeId = 0;       // 1..21: bit TypeId of a type mask selects the type
  int32_t Order = 0;        // detection order, ascending
  int64_t MaxSize = 0;      // a measured size above it rejects the hit
  bool SkipFound = false;   // after a hit the sweep goes on behind the file
  std::string DefaultExt;   // extension of carved files, without the dot
  std::vector<std::string> Extensions;
  int8_t Group = 0;
  // The bytes a candidate sector can begin with, so that a sector is shown only to the detectors
  // that can take it. Empty: any sector (a signature that may lie anywhere in the sector).
  std::vector<uint8_t> LeadBytes;
};

struct TSmartFilterRec {
  TSmartFilterInfo Info;
  bool Enabled = true;
};

// Appends a registration (enabled) and keeps the list in Order.
void RegisterSmartFilter(const TSmartFilterInfo& info);
// One type of a unit that registers several: its signature test, description, type number (also
// its detection order) and extension.
struct SmartTypeRow {
  SmartDetectRoutine Detect = nullptr;
  int32_t Description = 0;
  int32_t TypeId = 0;
  const char* Extension = "";
};
// Registers each row with the values the unit's types share (measure, limit, skip, group, lead
// bytes) taken from common.
void RegisterSmartTypes(std::span<const SmartTypeRow> rows, TSmartFilterInfo common);
// Empties the registry (the start-up list registers everything again).
void ClearSmartFilters();
const std::vector<TSmartFilterRec>& SmartFilters();

// Enables exactly the types whose bit is set in mask.
void EnableSmartFilters(int64_t mask);
// The mask of a group code -1..-5; 0 gives all types; any other value comes back unchanged.
int64_t SmartGroupMask(int64_t group);
// "All Supported File Types", a group's text, or "Mixed file types".
std::string SmartMaskText(int64_t mask);
// The MaxSize of a type (0 when no record has the type).
int64_t SmartMaxSize(int32_t type_id);
// The registration of a type, or null.
const TSmartFilterInfo* SmartFilterOf(int32_t type_id);

struct SmartDetection {
  int32_t TypeId = 0;
  std::string DefaultExt;
  bool SkipFound = false;
};
// Asks the enabled detectors in order whether the candidate at the stream's position is theirs;
// the first that says yes decides. The stream is put back before each detector.
bool DetectSmartType(SmartStream& stream, const uint8_t* bytes, int32_t count,
                     SmartDetection& detection);
// Runs the Measure of the first enabled record of the type; anything it throws is a rejection.
SmartMeasure MeasureSmartFile(SmartStream& stream, int32_t type_id, TScanThread* scan);
// True when the name's extension (upper-cased, without the dot) belongs to an enabled type.
bool IsSmartExtension(const std::string& name);
// Shows "Analyzing file structure. Please be patient ..." on the status line.
void ReportSmartAnalyzing(TScanThread* scan);

}  // namespace kestory

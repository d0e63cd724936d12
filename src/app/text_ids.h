// Numbers of the user-visible texts, relative to 10000 (UiText(n) reads text 10000 + n).
// The texts themselves are in resources/builtin_texts.inc; a language file may replace any of them.
#pragma once

namespace kestory::text {

// Drive tree and drive list.
constexpr int kFastSearch = 4;       // "Fast Search (%s)"
constexpr int kMyComputer = 10;      // "My Computer"
constexpr int kUnassigned = 854;     // "Unassigned"
constexpr int kUnmounted = 855;      // "Unmounted"
constexpr int kUnallocated = 856;    // "Unallocated"
constexpr int kSizeGb = 200;         // " (%s GB)"
constexpr int kSizeMb = 201;         // " (%s MB)"

// Recoverability words.
constexpr int kStatusUnknown = 210;
constexpr int kStatusEncrypted = 211;
constexpr int kStatusCompressed = 212;
constexpr int kStatusError = 213;
constexpr int kStatusOverwritten = 214;
constexpr int kStatusPoor = 215;
constexpr int kStatusFair = 216;
constexpr int kStatusGood = 217;
constexpr int kStatusExcellent = 218;
// Size units of the list's Size column.
constexpr int kUnitBytes = 220;      // " b"
constexpr int kUnitKilobytes = 221;  // " Kb"
constexpr int kUnitMegabytes = 222;  // " Mb"

// Scan session.
constexpr int kNoDrivesToScan = 230;      // "No drives to scan"
constexpr int kBuildingList = 231;        // "Building list. Please wait ..."
constexpr int kScanComplete = 232;        // "Scan Complete. Files with potentially recoverable content: %s"
constexpr int kScanPrefix = 233;          // "Scan "
constexpr int kScanEllipsis = 234;        // " ..."
constexpr int kEndScanPrefix = 235;       // "End scan "
constexpr int kDriveIoError = 236;        // "ERROR: Drive I/O Error. Administrator rights may be required."
constexpr int kProcessInterrupted = 237;  // "Process interrupted"
constexpr int kOptimizing = 238;          // "Optimizing..."
constexpr int kStartScan = 239;           // "Start Scan"
constexpr int kStopScan = 240;            // "Stop Scan"
constexpr int kBalloonIntro = 241;        // "Did not find the file(s) you were searching for?"
constexpr int kBalloonUseSmartOrDeep = 242;
constexpr int kBalloonFilterHint = 243;
constexpr int kBalloonEnableDeep = 244;
constexpr int kBalloonFineTuneDeep = 245;
constexpr int kBalloonAlsoSmart = 246;
constexpr int kBalloonEnableSmart = 247;
constexpr int kCancelOperation = 248;     // "Cancel Operation"
constexpr int kCancelScanQuestion = 249;  // "This will cancel the file scan. Are you sure wish to exit %0?"
constexpr int kApplicationStarted = 250;  // "Application was started at %s"

// Sector reader.
constexpr int kUnableToReadDrive = 260;    // "Unable to read drive. Administrator rights may be required."
constexpr int kSectorPerClusterZero = 261; // " Sector Per Cluster - Zero"
constexpr int kSectorCountInvalid = 262;   // "Sector count invalid:"
constexpr int kStartSectorInvalid = 263;   // "Start Sector invalid:"
constexpr int kEndSectorInvalid = 264;     // "End Sector invalid:"
constexpr int kStartOffsetError = 265;     // "Start Offset Error"
constexpr int kOpenDiskError = 266;        // "Open disk error"
constexpr int kReadErrorCount = 267;       // "Read Error: ReadCount = "
constexpr int kReadErrorResult = 268;      // " Result = "
constexpr int kOsErrorForm = 269;          // "%s: %s (%d)"

}  // namespace kestory::text

// The scan pass: one engine per selected drive on a worker thread, the status log, the reporting
// calls the engines use, and the engine dispatch.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/front_end.h"

namespace kestory {

class TScanThread;
using EngineEntry = std::function<int32_t(TScanThread*)>;

// The worker thread that runs one engine. Engines receive it as their context.
class TScanThread {
 public:
  explicit TScanThread(EngineEntry engine);
  ~TScanThread();  // waits for the thread to end
  void Start();
  // Waits until the thread has ended.
  void Join();
  bool Terminated() const { return terminated_.load(); }
  // True on the thread that runs the engine.
  bool IsCurrentThread() const;

  EngineEntry Engine;
  std::atomic<int32_t> EngineResult{0};
  std::string PendingText;
  int32_t PendingProgress = 0;
  // The last percentage handed to the main thread: an unchanged value is not handed over again.
  int32_t ShownProgress = -1;

 private:
  void Execute();
  std::thread thread_;
  std::atomic<bool> terminated_{false};
};

// Session state.
extern std::atomic<bool> StopRequested;
extern bool LogSilenced;
extern bool ResetOnly;
extern std::optional<std::vector<std::string>> FolderFilter;  // each with a trailing backslash
// Set by the restore writer while it runs: the Start Scan command does nothing then.
extern std::atomic<bool> RestoreRunning;
// An engine that refuses a drive for a reason it knows (not an NTFS boot sector, an unsupported
// sector size) sets the text number of that reason; the pass logs it instead of the drive I/O
// error line. Cleared before each drive.
extern std::atomic<int> DriveRefusalText;
// The file list's sort column (-1 none, 0 name .. 5 modified) and direction (0 the control's
// ascending setting); the list keeps them current, the scan pass forgets them and re-sorts by them.
extern int ListSortColumn;
extern int ListSortDirection;
// Re-reads the drive list at the start of a scan pass, keeping the selection. RefreshDrives unless
// replaced (tests keep their own Drives this way).
extern std::function<void()> RefreshDrivesHook;

// The front end in use (none: LogLine returns -1).
void InstallFrontEnd(FrontEnd* front_end);
FrontEnd* CurrentFrontEnd();

// Reporting from an engine: hand the call to the main thread and wait until it ran. With a null
// thread (an engine called directly on the main thread) they call LogLine / SetStatusLine /
// the progress directly.
void ReportLog(TScanThread* thread, const std::string& text);
void ReportStatus(TScanThread* thread, const std::string& text);
void ReportProgress(TScanThread* thread, int32_t percent);

// Appends a trimmed line to the status log; -1 without a front end or while silenced.
int LogLine(const std::string& text, int dialog_kind = kDialogPlain, bool show_dialog = false);
void SetStatusLine(const std::string& text);
// "Total scan time: M min S sec": the last log line of the sweeping engines.
std::string TotalScanTimeText(std::chrono::steady_clock::duration elapsed);
// The operating-system error form "%s: %s (%d)", logged only when the error code is not zero.
void LogOsError(const std::string& text, int error_code);

// Engines register themselves by role from their own modules; a role without an entry has no
// engine, and RunEngine reports that it could not scan the drive.
enum class EngineRole { Ntfs, Fat, Sweep, Smart };
// Registering an empty entry takes the role's engine away again.
void RegisterEngine(EngineRole role, EngineEntry entry);
// The sweep entry takes its mode through SweepMode.
constexpr int32_t kSweepRaw = 0;
constexpr int32_t kSweepFat = 1;
constexpr int32_t kSweepNtfs = 2;
extern int32_t SweepMode;
bool HasEngine(EngineRole role);
// The entry registered for a role (empty when none): an engine that hands a drive to another
// role's engine (the NTFS engine's sweep fallback) calls it with its own scan thread.
EngineEntry RegisteredEngine(EngineRole role);
struct DriveInfo;
// A drive without a letter and without a device path cannot be opened as a volume: the file-system
// engines hand it to the sweep in their mode, on the same scan thread. RunSweepFallback sets
// SweepMode and runs the sweep entry (0 when none is registered).
bool OnlyReachableBySweep(const DriveInfo& drive);
int32_t RunSweepFallback(TScanThread* scan, int32_t sweep_mode);
// The engine RunEngine picks for a drive by its file system, media kind and the scan settings
// (sms, rs, ds), and the sweep mode when that engine is the sweep.
struct EngineChoice {
  EngineRole role = EngineRole::Sweep;
  int32_t sweep_mode = 0;
};
EngineChoice ChooseEngine(const DriveInfo& drive);
EngineRole ChooseEngineRole(const DriveInfo& drive);

void StartScan();
bool ScanAllDrives();
bool ScanDrive(int32_t position);
int32_t RunEngine(int32_t position);
int32_t RunScanThread(const EngineEntry& engine);
void SilentReset();
// "Did not find the file(s) ..." and the advice that fits the settings.
std::string BalloonAdviceText();
bool ScanRunning();

}  // namespace kestory

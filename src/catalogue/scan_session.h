// The scan pass: one engine per selected drive on a worker thread, the status log, the reporting
// calls the engines use, and the engine dispatch.
#pragma once

#include <atomic>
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
  bool Terminated() const { return terminated_.load(); }

  EngineEntry Engine;
  std::atomic<int32_t> EngineResult{0};
  std::string PendingText;
  int32_t PendingProgress = 0;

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
// The operating-system error form "%s: %s (%d)", logged only when the error code is not zero.
void LogOsError(const std::string& text, int error_code);

// Engines register themselves by role from their own modules; a role without an entry has no
// engine, and RunEngine reports that it could not scan the drive.
enum class EngineRole { Ntfs, Fat, Sweep, Smart };
void RegisterEngine(EngineRole role, EngineEntry entry);
// The sweep entry takes its mode (0 raw, 1 FAT, 2 NTFS) through SweepMode.
extern int32_t SweepMode;
bool HasEngine(EngineRole role);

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

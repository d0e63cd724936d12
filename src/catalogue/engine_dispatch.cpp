// Which engine scans a drive, and running it on a scan thread while the main thread stays
// responsive.
#include <map>

#include "app/settings.h"
#include "catalogue/scan_session.h"
#include "disk/drive_info.h"

namespace kestory {

namespace {

std::map<EngineRole, EngineEntry>& Registry() {
  static std::map<EngineRole, EngineEntry> engines;
  return engines;
}

}  // namespace

int32_t SweepMode = 0;

// Floppy-class media (MediaKind 0) are only swept when their file system is not recognised.
EngineChoice ChooseEngine(const DriveInfo& drive) {
  bool swept_media = drive.MediaKind != kMediaFloppy;
  if (Settings.sms)
    return {EngineRole::Smart};
  if (Settings.rs && swept_media)
    return {EngineRole::Sweep, kSweepRaw};
  if (drive.FsType == kFsFat || drive.FsType == kFsFat32) {
    // DeepScan sweeps FAT12/16 volumes as it sweeps FAT32: a quick format keeps their geometry.
    if (Settings.ds && swept_media)
      return {EngineRole::Sweep, kSweepFat};
    return {EngineRole::Fat};
  }
  if (drive.FsType == kFsNtfs) {
    if (Settings.ds && swept_media)
      return {EngineRole::Sweep, kSweepNtfs};
    return {EngineRole::Ntfs};
  }
  return {EngineRole::Sweep, kSweepRaw};
}

EngineRole ChooseEngineRole(const DriveInfo& drive) {
  return ChooseEngine(drive).role;
}

void RegisterEngine(EngineRole role, EngineEntry entry) {
  Registry()[role] = std::move(entry);
}

bool HasEngine(EngineRole role) {
  auto found = Registry().find(role);
  return found != Registry().end() && found->second;
}

EngineEntry RegisteredEngine(EngineRole role) {
  auto found = Registry().find(role);
  return found == Registry().end() ? EngineEntry() : found->second;
}

bool OnlyReachableBySweep(const DriveInfo& drive) {
  return drive.Letter == '?' && drive.DevicePath.empty();
}

int32_t RunSweepFallback(TScanThread* scan, int32_t sweep_mode) {
  EngineEntry sweep = RegisteredEngine(EngineRole::Sweep);
  if (!sweep)
    return 0;
  SweepMode = sweep_mode;
  return sweep(scan);
}

int32_t RunEngine(int32_t position) {
  CurrentDrive = position;
  if (position < 0 || position >= static_cast<int32_t>(Drives.size()))
    return 0;
  EngineChoice choice = ChooseEngine(Drives[position]);
  // A role without a registered engine cannot scan the drive: the pass reports it as unreadable.
  if (!HasEngine(choice.role))
    return 0;
  if (choice.role == EngineRole::Sweep)
    SweepMode = choice.sweep_mode;
  return RunScanThread(Registry()[choice.role]);
}

int32_t RunScanThread(const EngineEntry& engine) {
  TScanThread thread(engine);
  thread.Start();
  FrontEnd* front_end = CurrentFrontEnd();
  if (front_end != nullptr) {
    try {
      front_end->WaitUntil([&thread] { return thread.Terminated(); });
    } catch (...) {
      // The engine polls the flag; the thread object's end waits for the thread.
      StopRequested = true;
      throw;
    }
  }
  // Without a front end nothing has to run on the main thread: just wait for the engine.
  thread.Join();
  return thread.EngineResult;
}

}  // namespace kestory

// One drive of the drive list: a lettered volume, a volume without letter, or an unallocated area.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "catalogue/file_info.h"
#include "disk/sweep_geometry.h"

namespace kestory {

// File-system codes (FsType).
constexpr uint8_t kFsOther = 0;
constexpr uint8_t kFsFat = 1;  // FAT12/16 (and anything else whose name contains "FAT")
constexpr uint8_t kFsFat32 = 2;
constexpr uint8_t kFsNtfs = 3;

// Media kinds (MediaKind): 0 floppy-class removable, 2 other removable, 3 fixed.
constexpr int32_t kMediaFloppy = 0;
constexpr int32_t kMediaRemovable = 2;
constexpr int32_t kMediaFixed = 3;

struct DriveInfo {
  int32_t DiskNumber = 0;
  int64_t ExtentStart = 0;
  int64_t ExtentLength = 0;
  int32_t MediaKind = kMediaFixed;
  char Letter = '?';          // lower case; '?' when the drive has none
  std::string DevicePath;     // volume without letter: its device path ("/dev/sdb1", "img#p2")
  std::string RawDevicePath;  // unallocated area: "\\.\PhysicalDriveN"
  std::string Label;          // "C:\", "Unassigned", "Unmounted", "Unallocated"
  int64_t StartOffset = 0;    // first byte inside the opened device (unallocated areas)
  int64_t EndOffset = 0;      // byte after the area (unallocated areas)
  double SizeMB = 0;
  bool Selected = false;
  uint8_t FsType = kFsOther;
  uint32_t ClusterSize = 0;
  int64_t TotalBytes = 0;
  int64_t FreeBytes = 0;
  int32_t FolderCount = 0;
  std::vector<FolderInfo> FolderTable;  // FolderTable[0 .. FolderCount-1] are in use
  std::vector<int64_t> EngineValues;    // emptied by enumeration; the engines' own list

  // Linux additions shown beside the label and by kestory-cli.
  std::string VolumePath;    // the Linux device path or image volume behind a volume drive
  std::string FsName;        // "FAT32", "NTFS", ... as the platform names it
  std::string FsLabel;       // the volume label
  std::string DiskPath;      // the disk that holds the drive: "/dev/sdb" or an attached image file
  bool InImageFile = false;  // that disk is an attached image file

  // Set by the cluster sweep (and its geometry detection) and kept for the restore of what it
  // found.
  SweepGeometry Sweep;
};

// The drive list (process-wide).
extern std::vector<DriveInfo> Drives;
// Position in Drives of the drive being scanned.
extern int32_t CurrentDrive;

// Sets CurrentDrive for one piece of work (a restore, a data copy) and puts the previous value
// back on every way out.
class CurrentDriveScope {
 public:
  explicit CurrentDriveScope(int32_t drive) : saved_(CurrentDrive) { CurrentDrive = drive; }
  ~CurrentDriveScope() { CurrentDrive = saved_; }
  CurrentDriveScope(const CurrentDriveScope&) = delete;
  CurrentDriveScope& operator=(const CurrentDriveScope&) = delete;

 private:
  int32_t saved_;
};

}  // namespace kestory

// Building the drive list from the platform's disks and volumes, keeping the selection across
// rebuilds, and the texts the drive tree shows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "disk/drive_info.h"

namespace kestory {

namespace platform {
struct SystemLayout;
}

// A working region of one disk while the list is built.
struct DiskRegion {
  int64_t Start = 0;
  int64_t Length = 0;
  bool Used = false;
};

// Rebuilds Drives from nothing (nothing selected).
void EnumerateDrives();
// The drive list of a system layout: lettered volumes in letter order, then the volumes without
// letter, then the unallocated areas of each disk (longer than 8 MiB), disk by disk.
std::vector<DriveInfo> BuildDriveList(const platform::SystemLayout& layout);
// Rebuilds Drives keeping the selection by letter, device path and start offset; otherwise
// preselects removable drives, else C. A drive still present keeps its scan results (folder
// table, engine values) and the catalogue's entries follow it to its new position; entries of a
// drive that is gone get DriveIndex -1.
void RefreshDrives();
// Marks the drives that match a previously selected one (same letter, device path and start
// offset); when none matches, selects every removable drive, else the first drive C.
void RestoreSelection(std::vector<DriveInfo>& drives,
                      const std::vector<DriveInfo>& previously_selected);
// Removes the last drive with this letter and adjusts the catalogue's drive indexes.
void RemoveDrive(char letter);
// Cuts or marks a region of a disk's region list.
void MarkDiskRegion(std::vector<DiskRegion>& regions, int64_t start, int64_t length, bool used);
// 2 when the name contains "FAT32", 1 when it contains "FAT", 3 for "NTFS", else 0.
uint8_t FileSystemCode(const std::string& fs_name);

// " (1.46 GB)" / " (999.00 MB)".
std::string DriveSizeText(const DriveInfo& drive);
// Label, a blank, and the size text; the Linux device name may follow the label.
std::string DriveNodeText(const DriveInfo& drive);
// The Linux device behind a drive as the drive tree names it: the volume of a lettered drive or
// of a volume without letter, the disk (device or image file) of an unallocated area; "" when
// the drive list did not find one.
std::string DriveLinuxName(const DriveInfo& drive);
// Whether a drive lives in an attached disk-image file (not on a device of the machine).
bool DriveInImageFile(const DriveInfo& drive);
// "Fast Search (%s)" with the number of drives.
std::string FastSearchText();

// Images of the drive tree: the root node, the drive nodes, and the state image of a drive node
// (ticked when the drive is selected).
constexpr int kRootNodeImage = 0;
constexpr int kDriveNodeImage = 1;
constexpr int kStateTicked = 1;
constexpr int kStateUnticked = 2;
int DriveStateImage(const DriveInfo& drive);

// The device that the engines open for a drive: RawDevicePath, else the DevicePath of a drive
// without letter, else "\\.\X:".
std::string DriveDeviceName(const DriveInfo& drive);

}  // namespace kestory

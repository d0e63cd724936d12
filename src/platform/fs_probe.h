// File-system probing through libblkid's superblock prober, on a device or a byte window of an
// image file, and the names this program gives to file systems.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/volumes.h"

namespace kestory::platform {

// Where the bytes behind a device name are: a file or block device, and the window inside it.
struct DeviceWindow {
  std::string path;
  uint64_t offset = 0;
  uint64_t length = 0;       // 0: up to the end of the file or device
  uint32_t sector_size = 0;  // 0: the device's own
};

// Resolves a device name ("\\.\X:", "\\.\PhysicalDriveN", "FILE#pN", a path) to its window.
std::optional<DeviceWindow> ResolveDeviceWindow(const std::string& name);

// Probes the file system in a window. Empty name when nothing is recognised or the window
// cannot be read.
FileSystemProbe ProbeFileSystemWindow(const DeviceWindow& window);

// libblkid's type (and its VERSION tag for FAT) as this program names it: "FAT12", "FAT16",
// "FAT32", "NTFS", "exFAT", else the type itself.
std::string FileSystemNameOf(const std::string& blkid_type, const std::string& blkid_version);
// The kernel's mount type as this program names it ("vfat" -> "FAT", "ntfs3" -> "NTFS").
std::string FileSystemNameOfMountType(const std::string& mount_type);

}  // namespace kestory::platform

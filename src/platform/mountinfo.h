// The mount table of this process (/proc/self/mountinfo): which device is mounted where.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestory::platform {

struct MountEntry {
  std::string device_number;  // "major:minor", as sysfs "dev" files spell it
  std::string root;           // the folder of the file system mounted here ("/" for the whole)
  std::string mount_point;
  std::string fs_type;  // the kernel's type name ("vfat", "ext4", "fuseblk")
  std::string source;   // "/dev/sdb1", or whatever the mount named
};

// Parses mountinfo text. Lines that do not have the expected fields are skipped; the octal
// escapes of the kernel ("\040" for a blank, "\011", "\012", "\134") are decoded.
std::vector<MountEntry> ParseMountInfo(std::string_view text);
// Reads and parses /proc/self/mountinfo; empty when it cannot be read.
std::vector<MountEntry> ReadMountInfo();
// Decodes the kernel's "\ooo" escapes of one mountinfo field.
std::string DecodeMountField(std::string_view field);

}  // namespace kestory::platform

// What a mounted file system is made from: the loop device's backing file, or the source a
// mount named (ntfs-3g and other FUSE file systems mount an image file by its path).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/mountinfo.h"

namespace kestory::platform {

// The paths behind the file system whose st_dev is "major:minor": the backing file of a loop
// device, and the source of every mount of that device that names an absolute path. The mount
// table is given so that callers (and tests) can pass their own.
std::vector<std::string> FileSystemSources(const std::string& device_number,
                                           const std::vector<MountEntry>& mounts);

// The backing file of a loop device ("7:0"), from sysfs; empty when it is no loop device.
std::string LoopBackingFile(const std::string& device_number);

}  // namespace kestory::platform

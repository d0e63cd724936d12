/*
 * Lists the paths a mounted file system is built from. The loop device's sysfs backing file comes
 * first, followed by the absolute-path sources of every mount of that device number.
 */
#include "platform/mount_sources.h"

#include <fstream>

namespace kestory::platform {

std::string LoopBackingFile(const std::string& device_number) {
  std::ifstream file("/sys/dev/block/" + device_number + "/loop/backing_file");
  std::string path;
  if (!std::getline(file, path))
    return {};
  // The kernel appends " (deleted)" when the file was removed after the loop was set up.
  return path;
}

std::vector<std::string> FileSystemSources(const std::string& device_number,
                                           const std::vector<MountEntry>& mounts) {
  std::vector<std::string> sources;
  std::string backing = LoopBackingFile(device_number);
  if (!backing.empty())
    sources.push_back(std::move(backing));
  for (const MountEntry& mount : mounts) {
    // Only sources starting with '/' count, so pseudo sources such as a bare device label or
    // "tmpfs" are left out.
    if (mount.device_number == device_number && !mount.source.empty() &&
        mount.source.front() == '/') {
      sources.push_back(mount.source);
    }
  }
  return sources;
}

}  // namespace kestory::platform

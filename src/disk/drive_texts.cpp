// The texts and images of the drive tree's nodes.
#include <cstdio>

#include "app/text_ids.h"
#include "app/texts.h"
#include "disk/drives.h"

namespace kestory {
namespace {

constexpr double kMegabytesPerGigabyte = 1024.0;
constexpr double kSmallestGigabyteSize = 1000.0;  // in MiB
constexpr char kLinuxDevicePrefix[] = "/dev/";

std::string TwoDecimals(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

// A device path as it is, an image file or image volume by its file name ("disk.img#p1").
std::string LinuxDeviceName(const std::string& path) {
  if (path.rfind(kLinuxDevicePrefix, 0) == 0)
    return path;
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string DriveSizeText(const DriveInfo& drive) {
  if (drive.SizeMB >= kSmallestGigabyteSize) {
    return UiText(text::kSizeGb, TwoDecimals(drive.SizeMB / kMegabytesPerGigabyte));
  }
  return UiText(text::kSizeMb, TwoDecimals(drive.SizeMB));
}

std::string DriveNodeText(const DriveInfo& drive) {
  return drive.Label + " " + LinuxDeviceName(DriveLinuxName(drive)) + DriveSizeText(drive);
}

std::string DriveLinuxName(const DriveInfo& drive) {
  if (drive.Letter != '?')
    return drive.VolumePath;
  // Drives without letter are told apart by their disk: the device or image file of an
  // unallocated area, the volume of an unassigned one.
  if (drive.DiskPath.empty())
    return "";
  return drive.RawDevicePath.empty() ? drive.VolumePath : drive.DiskPath;
}

std::string FastSearchText() {
  return UiText(text::kFastSearch, std::to_string(Drives.size()));
}

int DriveStateImage(const DriveInfo& drive) {
  return drive.Selected ? kStateTicked : kStateUnticked;
}

}  // namespace kestory

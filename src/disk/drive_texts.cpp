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

// The Linux name shown after a lettered drive's label: a device path as it is, an image volume
// by its file name ("disk.img#p1").
std::string LinuxDeviceName(const DriveInfo& drive) {
  const std::string& path = drive.VolumePath;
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
  std::string text = drive.Label + " ";
  if (drive.Letter != '?' && !drive.VolumePath.empty())
    text += LinuxDeviceName(drive);
  return text + DriveSizeText(drive);
}

std::string FastSearchText() {
  return UiText(text::kFastSearch, std::to_string(Drives.size()));
}

int DriveStateImage(const DriveInfo& drive) {
  return drive.Selected ? kStateTicked : kStateUnticked;
}

}  // namespace kestory

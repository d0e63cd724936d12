// Attaching images and choosing drives by the names the command line accepts.
#include <climits>
#include <cstdlib>
#include <string>

#include "app/texts.h"
#include "cli/cli_text_ids.h"
#include "cli/commands.h"
#include "disk/drives.h"
#include "platform/device.h"
#include "platform/device_table.h"
#include "platform/volumes.h"

namespace kestory::cli {
namespace {

std::string Canonical(const std::string& path) {
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) != nullptr)
    return resolved;
  return path;
}

// "D", "d:", "D:\" name drive D.
bool NamesLetter(const std::string& name, char letter) {
  if (letter == '?' || name.empty() || name.size() > 3)
    return false;
  if (std::toupper(static_cast<unsigned char>(name[0])) !=
      std::toupper(static_cast<unsigned char>(letter))) {
    return false;
  }
  return name.size() == 1 || (name[1] == ':' && (name.size() == 2 || name[2] == '\\'));
}

// The disk path behind "\\.\PhysicalDriveN" of an unallocated area.
std::string DiskOfRawPath(const std::string& raw_device_path) {
  static const std::string prefix = "\\\\.\\PhysicalDrive";
  if (raw_device_path.compare(0, prefix.size(), prefix) != 0)
    return "";
  return platform::DiskPathOfNumber(std::atoi(raw_device_path.c_str() + prefix.size()));
}

bool DriveMatches(const std::string& name, const DriveInfo& drive) {
  if (NamesLetter(name, drive.Letter))
    return true;
  if (name == drive.DevicePath || name == drive.VolumePath || name == drive.RawDevicePath) {
    return !name.empty();
  }
  // A path: compare canonical forms; an image file as a whole names all its drives.
  std::string file = name;
  int partition = 0;
  bool is_partition = platform::SplitImagePartitionName(name, &file, &partition);
  std::string canonical = Canonical(file);
  if (is_partition)
    canonical += "#p" + std::to_string(partition);
  for (const std::string& path : {drive.VolumePath, drive.DevicePath}) {
    if (path.empty())
      continue;
    if (path == canonical)
      return true;
    if (!is_partition && path.compare(0, canonical.size() + 2, canonical + "#p") == 0)
      return true;
  }
  return !is_partition && !drive.RawDevicePath.empty() &&
         DiskOfRawPath(drive.RawDevicePath) == canonical;
}

}  // namespace

bool DefaultSelection(std::vector<DriveInfo>& drives) {
  bool any = false;
  for (DriveInfo& drive : drives) {
    // Image volumes are listed as removable; an image's unallocated areas are fixed, like disks.
    if (drive.MediaKind == kMediaFixed)
      drive.Selected = false;
    any = any || drive.Selected;
  }
  return any;
}

int PrepareDrives(const CliOptions& options, std::ostream& err) {
  if (!options.images.empty()) {
    platform::SetIncludeMachineDevices(false);
    for (const auto& image : options.images) {
      if (!platform::AttachImage(image, options.sector_size)) {
        err << UiText(text::kCliImageNotOpened, image) << ": " << platform::LastOsError().text
            << '\n';
        return kExitFailure;
      }
    }
  }
  RefreshDrives();
  if (Drives.empty()) {
    // Attached images always give a drive, so only the machine's devices can give none.
    err << UiText(text::kCliNoDrives) << ' ' << UiText(text::kCliNoReadableDrives) << '\n';
    return kExitFailure;
  }
  if (options.drives.empty()) {
    DefaultSelection(Drives);
    return kExitSuccess;
  }
  for (auto& drive : Drives)
    drive.Selected = false;
  for (const auto& name : options.drives) {
    bool found = false;
    for (auto& drive : Drives) {
      if (DriveMatches(name, drive)) {
        drive.Selected = true;
        found = true;
      }
    }
    if (!found) {
      err << UiText(text::kCliDriveNotFound, name) << '\n';
      return kExitUsage;
    }
  }
  return kExitSuccess;
}

}  // namespace kestory::cli

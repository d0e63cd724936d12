// Device comparison of the destination with the scanned drives: st_dev of the destination against
// the drive's block device (st_rdev, and the whole disk of a partition through
// /sys/dev/block/MAJ:MIN/..) or, for an image, st_dev of the image file.
#include "restore/same_disk.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "disk/drive_info.h"
#include "disk/drives.h"
#include "platform/device_table.h"
#include "platform/volumes.h"

namespace kestory {

namespace {

std::string SysBlockPath(dev_t device) {
  return "/sys/dev/block/" + std::to_string(major(device)) + ":" + std::to_string(minor(device));
}

// The whole disk of a partition device (the device itself when it is no partition or unknown).
dev_t WholeDisk(dev_t device) {
  std::string base = SysBlockPath(device);
  struct stat status {};
  if (stat((base + "/partition").c_str(), &status) != 0)
    return device;
  std::ifstream dev_file(base + "/../dev");
  unsigned int disk_major = 0;
  unsigned int disk_minor = 0;
  char colon = 0;
  if (dev_file >> disk_major >> colon >> disk_minor && colon == ':')
    return makedev(disk_major, disk_minor);
  return device;
}

// st_dev of the nearest existing folder of a path (the restore creates the missing ones).
std::optional<dev_t> DestinationDevice(std::string path) {
  for (;;) {
    struct stat status {};
    if (stat(path.c_str(), &status) == 0)
      return status.st_dev;
    if (path == "/" || path == ".")
      return std::nullopt;
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
      path = ".";
    else
      path.resize(slash == 0 ? 1 : slash);
  }
}

// The Linux paths behind a drive: its volume, and for an unallocated area its disk.
std::vector<std::string> DriveBackingPaths(const DriveInfo& drive) {
  std::vector<std::string> paths;
  for (const std::string* path : {&drive.VolumePath, &drive.DevicePath}) {
    if (!path->empty())
      paths.push_back(*path);
  }
  if (drive.Letter != '?') {
    std::string lettered = platform::VolumePathOfLetter(drive.Letter);
    if (!lettered.empty())
      paths.push_back(lettered);
  }
  if (!drive.RawDevicePath.empty()) {
    std::string disk = platform::DiskPathOfNumber(drive.DiskNumber);
    if (!disk.empty())
      paths.push_back(disk);
  }
  for (std::string& path : paths) {
    std::string file;
    int partition = 0;
    if (platform::SplitImagePartitionName(path, &file, &partition))
      path = file;
  }
  return paths;
}

// The devices a drive lives on: a block device and its whole disk, or the file system holding
// an image file.
void AddDriveDevices(const DriveInfo& drive, std::set<dev_t>& devices) {
  for (const std::string& path : DriveBackingPaths(drive)) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0)
      continue;
    if (S_ISBLK(status.st_mode)) {
      devices.insert(status.st_rdev);
      devices.insert(WholeDisk(status.st_rdev));
    } else {
      devices.insert(status.st_dev);
      devices.insert(WholeDisk(status.st_dev));
    }
  }
}

// The destination's device against the drives of the ticked entries (those in image files left
// out when asked).
bool DestinationSharesDevice(int32_t catalogue_count, const std::string& destination,
                             bool skip_image_files) {
  if (destination.empty())
    return false;
  std::optional<dev_t> destination_device = DestinationDevice(destination);
  if (!destination_device)
    return false;
  std::set<int> drives_seen;
  std::set<dev_t> devices;
  for (int32_t i = 0; i < catalogue_count; ++i) {
    const FileInfo& entry = Catalogue[i];
    if (entry.Checked == 0 || entry.DriveIndex < 0 ||
        entry.DriveIndex >= static_cast<int>(Drives.size())) {
      continue;
    }
    if (!drives_seen.insert(entry.DriveIndex).second)
      continue;
    const DriveInfo& drive = Drives[entry.DriveIndex];
    if (!skip_image_files || !DriveInImageFile(drive))
      AddDriveDevices(drive, devices);
  }
  return devices.count(*destination_device) > 0 ||
         devices.count(WholeDisk(*destination_device)) > 0;
}

}  // namespace

bool IsDestinationOnScannedDisk(int32_t catalogue_count, const std::string& destination) {
  return DestinationSharesDevice(catalogue_count, destination, false);
}

bool IsDestinationOnScannedDevice(int32_t catalogue_count, const std::string& destination) {
  return DestinationSharesDevice(catalogue_count, destination, true);
}

}  // namespace kestory

// Device comparison of the destination with the scanned drives: st_dev of the destination against
// the drive's block device (st_rdev, and the whole disk of a partition through
// /sys/dev/block/MAJ:MIN/..) or, for an image, st_dev of the image file; and the sources of the
// destination's file system (loop backing file, FUSE mount source) against the image files.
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
#include "platform/mount_sources.h"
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

// The devices a drive lives on (a block device and its whole disk, or the file system holding an
// image file) and, for an image, the image file itself.
void AddDriveBacking(const DriveInfo& drive, bool skip_image_hosts, DriveBacking& backing) {
  const bool image = DriveInImageFile(drive);
  for (const std::string& path : DriveBackingPaths(drive)) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0)
      continue;
    if (S_ISBLK(status.st_mode)) {
      backing.devices.insert(status.st_rdev);
      backing.devices.insert(WholeDisk(status.st_rdev));
      continue;
    }
    backing.image_files.insert({status.st_dev, status.st_ino});
    if (!(image && skip_image_hosts)) {
      backing.devices.insert(status.st_dev);
      backing.devices.insert(WholeDisk(status.st_dev));
    }
  }
}

std::string DeviceNumberText(dev_t device) {
  return std::to_string(major(device)) + ":" + std::to_string(minor(device));
}

// Whether the file system on device is made from a backed image file or block device: a loop
// device over the image, or a FUSE mount that names it.
bool FileSystemMadeFromBacking(dev_t device, const DriveBacking& backing) {
  for (const std::string& source :
       platform::FileSystemSources(DeviceNumberText(device), platform::ReadMountInfo())) {
    struct stat status {};
    if (stat(source.c_str(), &status) != 0)
      continue;
    if (S_ISBLK(status.st_mode)) {
      if (backing.devices.count(status.st_rdev) > 0)
        return true;
    } else if (backing.image_files.count({status.st_dev, status.st_ino}) > 0) {
      return true;
    }
  }
  return false;
}

// The drives of the ticked entries among the first catalogue_count.
std::set<int32_t> TickedDrives(int32_t catalogue_count) {
  std::set<int32_t> drives;
  for (int32_t i = 0; i < catalogue_count; ++i) {
    const FileInfo& entry = Catalogue[i];
    if (entry.Checked != 0 && entry.DriveIndex >= 0 &&
        entry.DriveIndex < static_cast<int>(Drives.size())) {
      drives.insert(entry.DriveIndex);
    }
  }
  return drives;
}

}  // namespace

DriveBacking BackingOfDrives(const std::set<int32_t>& drive_indexes, bool skip_image_hosts) {
  DriveBacking backing;
  for (int32_t index : drive_indexes) {
    if (index >= 0 && index < static_cast<int32_t>(Drives.size()))
      AddDriveBacking(Drives[index], skip_image_hosts, backing);
  }
  return backing;
}

bool IsFolderOnBacking(const std::string& folder, const DriveBacking& backing) {
  if (folder.empty())
    return false;
  std::optional<dev_t> device = DestinationDevice(folder);
  if (!device)
    return false;
  return backing.devices.count(*device) > 0 || backing.devices.count(WholeDisk(*device)) > 0 ||
         FileSystemMadeFromBacking(*device, backing);
}

bool IsDestinationOnScannedDisk(int32_t catalogue_count, const std::string& destination) {
  return IsFolderOnBacking(destination, BackingOfDrives(TickedDrives(catalogue_count), false));
}

bool IsDestinationOnScannedDevice(int32_t catalogue_count, const std::string& destination) {
  return IsFolderOnBacking(destination, BackingOfDrives(TickedDrives(catalogue_count), true));
}

}  // namespace kestory

// Whether the destination lies on a disk that ticked entries were found on: restoring there can
// overwrite the very data being recovered.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <utility>

namespace kestory {

// True when the file system holding the destination (its nearest existing folder) is on the same
// device as the drive of any ticked entry among the first catalogue_count: the drive's block
// device (a partition, or the whole disk it is part of), or for a volume of an attached image the
// file system that holds the image file.
bool IsDestinationOnScannedDisk(int32_t catalogue_count, const std::string& destination);

// The same test for the drives that are devices of this machine: a ticked entry found in an
// attached image file does not count, since writing beside an image file never changes the
// image. This is the test that decides whether a restore must be confirmed.
bool IsDestinationOnScannedDevice(int32_t catalogue_count, const std::string& destination);

// Both tests see through mounts: a destination in a file system made from a scanned image file
// (a loop device's backing file, the source of an ntfs-3g or other FUSE mount) is on the scanned
// disk, since writing there changes the image.

// What some drives are stored on, taken where Drives may be read and used later on any thread.
struct DriveBacking {
  std::set<uint64_t> devices;  // block devices, their whole disks, file systems holding images
  std::set<std::pair<uint64_t, uint64_t>> image_files;  // (st_dev, st_ino) of image files
};

// The backing of the given drives; with skip_image_hosts the file systems that merely hold an
// image file are left out of devices (the image file itself stays in image_files).
DriveBacking BackingOfDrives(const std::set<int32_t>& drive_indexes, bool skip_image_hosts);

// Whether writing into folder (or the nearest existing folder above it) writes to that backing.
bool IsFolderOnBacking(const std::string& folder, const DriveBacking& backing);

}  // namespace kestory

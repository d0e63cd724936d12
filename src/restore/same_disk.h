// Whether the destination lies on a disk that ticked entries were found on: restoring there can
// overwrite the very data being recovered.
#pragma once

#include <cstdint>
#include <string>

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

}  // namespace kestory

// SweepDevice: the one device handle that the sweep, SmartScan's stream and the restores of swept
// files read through, with a copy of the last block read and byte-range reads over whole sectors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/device.h"

namespace kestory {

struct DriveInfo;

// The access hint given to the system for the open device.
enum class SweepAccess { Normal, Sequential, Random };

// The path SweepDevice opens for a drive: RawDevicePath when set, else DevicePath for a drive
// without letter, else "\\.\X:".
std::string SweepDevicePath(const DriveInfo& drive);
// Opens SweepDevice read-only for the drive (closing any device open before), drops the read copy
// and both FatCopyCache copies. False when the device does not open (LastOsError tells why).
bool OpenSweepDevice(const DriveInfo& drive, SweepAccess access);
void CloseSweepDevice();
bool SweepDeviceIsOpen();
// The open device (null when closed): its sector size and byte size.
platform::ByteSource* SweepDeviceSource();

// Reads count bytes at a byte position of the device; the bytes read, -1 on a failure. The last
// block read is kept: a request for its position and at most its length is served from the copy.
int64_t ReadDeviceBytes(void* buffer, size_t count, int64_t position);
// Reads any byte range through the whole sectors that hold it; the smaller of count and what was
// read, -1 on a failure.
int64_t ReadDeviceRange(void* buffer, size_t count, int64_t position);

}  // namespace kestory

// Sweep geometry detection over a memory device of fuzzed boot sectors, as a volume or as a disk
// area with its own offsets: it must not crash, and what it sets must stay inside the device.
//
// Input layout: byte 0 holds the options (bit 0 4096-byte sectors, bit 1 the drive is an area of a
// disk, bit 2 the device does not know its sector size); bytes 1..4 give the area's start and end
// in 512-byte units (16-bit each, any value, also outside the device). The rest is cut into
// pieces of one sector, each after one byte that names where it goes: the start, the FAT32 backup
// six sectors on, or the last sector before the end, each as recorded or a track later or
// earlier.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "disk/drive_info.h"
#include "platform/device.h"
#include "platform/little_endian.h"
#include "sweep/sweep_geometry_detection.h"

namespace {

constexpr char kDevice[] = "/fuzz/sweep-geometry";
constexpr int64_t kDeviceBytes = 256 * 1024;
constexpr int64_t kTrack = 0x7E00;
constexpr size_t kHeaderBytes = 5;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHeaderBytes)
    return 0;
  std::span<const uint8_t> input(data, size);
  const uint8_t options = data[0];
  const int64_t sector = (options & 1) != 0 ? 4096 : 512;
  const bool area = (options & 2) != 0;
  const uint32_t stated_sector = (options & 4) != 0 ? 0 : static_cast<uint32_t>(sector);
  const int64_t start = area ? int64_t{kestory::platform::ReadLe16(input, 1)} * 512 : 0;
  const int64_t end = area ? int64_t{kestory::platform::ReadLe16(input, 3)} * 512 : 0;
  const int64_t device_end = end > 0 ? end : kDeviceBytes;

  std::string image(static_cast<size_t>(kDeviceBytes), '\0');
  const int64_t places[] = {start, start + 6 * sector, device_end - sector};
  size_t at = kHeaderBytes;
  while (at < size) {
    const uint8_t where = data[at++];
    int64_t position = places[where % 3];
    if (where / 3 % 3 == 1)
      position += kTrack;
    else if (where / 3 % 3 == 2)
      position -= kTrack;
    const size_t piece = std::min<size_t>(static_cast<size_t>(sector), size - at);
    if (position >= 0 && position + static_cast<int64_t>(piece) <= kDeviceBytes)
      image.replace(static_cast<size_t>(position), piece, reinterpret_cast<const char*>(data + at),
                    piece);
    at += piece;
  }
  kestory::platform::RegisterMemoryDevice(kDevice, image, stated_sector);

  kestory::DriveInfo drive;
  drive.Letter = '?';
  if (area) {
    drive.RawDevicePath = kDevice;
    drive.StartOffset = start;
    drive.EndOffset = end;
    drive.TotalBytes = end - start;
  } else {
    drive.DevicePath = kDevice;
    drive.TotalBytes = kDeviceBytes;
  }
  kestory::Drives = {drive};
  kestory::DetectSweepGeometry(0);
  const kestory::DriveInfo& result = kestory::Drives[0];
  const kestory::SweepGeometry& geometry = result.Sweep;
  if (geometry.TotalSectors < 0 || geometry.SectorBytes == 0)
    __builtin_trap();
  if (geometry.TotalSectors > 0) {
    const int64_t swept_end = result.StartOffset + geometry.TotalSectors * geometry.SectorBytes;
    if (result.StartOffset < 0 || swept_end > kDeviceBytes)
      __builtin_trap();
  }
  if (geometry.FatClusterCount < 0 || geometry.FatClusterCount > 0x10000000 ||
      geometry.NtfsClusterTotal < 0 || geometry.NtfsRecordBytes <= 0)
    __builtin_trap();
  kestory::Drives.clear();
  kestory::platform::UnregisterMemoryDevice(kDevice);
  return 0;
}

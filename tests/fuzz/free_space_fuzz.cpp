// Reads the free-cluster figures of an unmounted FAT or NTFS volume whose bytes are the input.
// The readers follow boot-sector fields, the FSInfo sector, the allocation table, the MFT record
// of $Bitmap and its data runs: none of that may lead a read outside the volume or loop.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/device.h"
#include "platform/free_space.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1)
    return 0;
  // The first byte picks the reader and the sector size; the rest is the volume.
  const bool ntfs = (data[0] & 1) != 0;
  const uint32_t sector_size = (data[0] & 2) != 0 ? 4096 : 512;
  auto source = kestory::platform::MakeMemorySource(
      std::string(reinterpret_cast<const char*>(data + 1), size - 1), sector_size);
  if (ntfs) {
    kestory::platform::ReadNtfsFreeSpace(*source);
  } else {
    kestory::platform::ReadFatFreeSpace(*source);
  }
  return 0;
}

// Feeds arbitrary bytes as the MFT of a small NTFS volume: opens it, counts its records, reads
// records through the window and one at a time, and loads both bitmaps.
//
// Input layout: byte 0 picks the geometry (bits 0-1: 512, 1,024, 2,048 or 4,096-byte clusters;
// bits 2-3: record size byte 0xF6, 0xF7, 0xF4 or 0x01; bit 4: stop after the first record); the
// rest is placed at cluster 2 of a 64-cluster volume.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "catalogue/scan_session.h"
#include "ntfs/ntfs_volume.h"

namespace {

constexpr int64_t kVolumeClusters = 64;
constexpr int64_t kMftCluster = 2;
constexpr int32_t kLargestRecordsRead = 64;
constexpr uint8_t kRecordBytes[] = {0xF6, 0xF7, 0xF4, 0x01};

void Put(std::string& bytes, size_t offset, uint64_t value, size_t width) {
  for (size_t i = 0; i < width; ++i)
    bytes[offset + i] = static_cast<char>(value >> (8 * i));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1)
    return 0;
  const int64_t cluster_bytes = int64_t{512} << (data[0] & 3);
  const uint8_t record_byte = kRecordBytes[(data[0] >> 2) & 3];
  std::string image(static_cast<size_t>(cluster_bytes * kVolumeClusters), '\0');
  const char oem[] = "NTFS    ";
  image.replace(3, 8, oem, 8);
  Put(image, 0x0B, 512, 2);
  Put(image, 0x0D, static_cast<uint64_t>(cluster_bytes / 512), 1);
  Put(image, 0x18, 63, 2);
  Put(image, 0x28, static_cast<uint64_t>(cluster_bytes / 512 * kVolumeClusters), 8);
  Put(image, 0x30, kMftCluster, 8);
  Put(image, 0x40, record_byte, 1);
  Put(image, 0x1FE, 0xAA55, 2);
  const size_t room = image.size() - static_cast<size_t>(kMftCluster * cluster_bytes);
  const size_t mft_bytes = std::min(size - 1, room);
  image.replace(static_cast<size_t>(kMftCluster * cluster_bytes), mft_bytes,
                reinterpret_cast<const char*>(data + 1), mft_bytes);

  kestory::StopRequested = false;
  kestory::NtfsVolume volume("x", kestory::MemoryDeviceOpener(image));
  if (volume.OpenNtfsVolume(true) == kestory::NtfsOpenResult::Opened) {
    const uint32_t count = volume.SetMftRecordCount();
    volume.LoadMftBitmap();
    std::vector<uint8_t> record;
    for (int32_t n = 0; n <= kLargestRecordsRead && static_cast<uint32_t>(n) <= count; ++n) {
      if (volume.ReadMftRecord(n, record, true) &&
          record.size() != static_cast<size_t>(volume.MftRecordSize)) {
        __builtin_trap();
      }
      volume.ReadMftRecordDirect(n, record);
      if ((data[0] & 0x10) != 0)
        kestory::StopRequested = true;
    }
    kestory::StopRequested = false;
    volume.LoadVolumeBitmap();
  }
  return 0;
}

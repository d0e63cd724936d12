// Feeds arbitrary bytes as a volume to the sector reader: the boot sector decides the total
// sectors and the geometry, and a few byte ranges chosen by the input are read through the window.
//
// Input layout: byte 0 holds the options (bit 0 ignore the NTFS total, bit 1 4096-byte sectors,
// bits 2..7 modulo 16 the buffer sectors less one); the rest is the volume. The last 48 bytes of
// the input also name four reads: a 64-bit offset and a 32-bit count each (counts capped at 16
// KiB).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "disk/boot_sector.h"
#include "disk/sector_reader.h"
#include "platform/little_endian.h"

namespace {

constexpr size_t kReads = 4;
constexpr size_t kReadSpecBytes = 12;
constexpr uint32_t kLargestCount = 16 * 1024;

void ReadAround(kestory::TBuffer& reader, std::span<const uint8_t> input) {
  if (input.size() < kReads * kReadSpecBytes)
    return;
  std::span<const uint8_t> specs = input.last(kReads * kReadSpecBytes);
  for (size_t i = 0; i < kReads; ++i) {
    auto offset = static_cast<int64_t>(kestory::platform::ReadLe64(specs, i * kReadSpecBytes));
    uint32_t count = kestory::platform::ReadLe32(specs, i * kReadSpecBytes + 8) % kLargestCount;
    // Exactly count bytes, so that a copy past the request is caught.
    auto destination = std::make_unique_for_overwrite<uint8_t[]>(count);
    uint64_t copied = reader.ReadBytes(count, destination.get(), offset);
    if (copied > count)
      __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0)
    return 0;
  const uint8_t options = data[0];
  const bool ignore_ntfs_total = (options & 1) != 0;
  const uint32_t sector_size = (options & 2) != 0 ? 4096 : 512;
  const int32_t buffer_sectors = 1 + (options >> 2) % 16;
  std::span<const uint8_t> volume(data + 1, size - 1);

  (void)kestory::BootSectorTotalSectors(volume);

  std::string bytes(volume.begin(), volume.end());
  auto opener = kestory::MemoryDeviceOpener(bytes, sector_size);
  auto reader = kestory::TBuffer::OpenVolume(opener, "x", ignore_ntfs_total, buffer_sectors);
  if (reader->OpenState == kestory::TBuffer::kReady) {
    ReadAround(*reader, volume);
    auto copy = kestory::TBuffer::CreateCopy(*reader, 1);
    ReadAround(*copy, volume);
  }
  auto probe = kestory::TBuffer::CreateProbe(opener, "x");
  if (probe->BufferBytes > probe->Buffer.size())
    __builtin_trap();
  return 0;
}

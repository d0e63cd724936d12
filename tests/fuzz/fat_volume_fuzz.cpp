// Feeds arbitrary bytes as a FAT volume: scans it (directory walk, table reads, estimates and
// claims), copies the data of the entries found, and lists its deleted entries.
//
// The input is the volume itself. Its first byte (the boot sector's jump instruction, which the
// engine never reads) steers the run: bit 0 makes the drive FAT32 (else FAT12/16); bit 1 mends the
// boot sector enough to pass verification (512-byte sectors, a power-of-two cluster, reserved
// sectors, the signature); bit 2 reads the secondary table only; bit 3 reports the drive's size
// as the input's size instead of the boot sector's total; bit 4 lists zero-sized files.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/settings.h"
#include "catalogue/catalogue.h"
#include "catalogue/scan_session.h"
#include "disk/drive_info.h"
#include "fat/fat_copy.h"
#include "fat/fat_deleted_list.h"
#include "fat/fat_scan.h"
#include "fat/fat_table.h"
#include "restore/restore_stream.h"

namespace {

constexpr size_t kBootBytes = 512;
constexpr int32_t kMostCopies = 8;
constexpr int64_t kCopyCapacity = 1 << 20;
// The catalogue is emptied only now and then: each emptying frees its large blocks, and taking
// them again for every input would cost more than the run itself.
constexpr int32_t kCatalogueKeep = 100'000;

uint32_t Le(const std::string& bytes, size_t offset, size_t width) {
  uint32_t value = 0;
  for (size_t i = width; i > 0; --i)
    value = (value << 8) | static_cast<uint8_t>(bytes[offset + i - 1]);
  return value;
}

void Put(std::string& bytes, size_t offset, uint32_t value, size_t width) {
  for (size_t i = 0; i < width; ++i)
    bytes[offset + i] = static_cast<char>(value >> (8 * i));
}

void MendBootSector(std::string& image) {
  Put(image, 11, 512, 2);
  image[13] = static_cast<char>(1u << (static_cast<uint8_t>(image[13]) % 8));
  if (Le(image, 14, 2) == 0)
    Put(image, 14, 1, 2);
  Put(image, 510, 0xAA55, 2);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1)
    return 0;
  const uint8_t control = data[0];
  std::string image(reinterpret_cast<const char*>(data), size);
  if (image.size() < kBootBytes)
    image.resize(kBootBytes, '\0');
  if ((control & 2) != 0)
    MendBootSector(image);

  int64_t total_bytes = static_cast<int64_t>(image.size());
  if ((control & 8) == 0) {
    uint32_t sectors = Le(image, 19, 2);
    if (sectors == 0)
      sectors = Le(image, 32, 4);
    total_bytes = int64_t{sectors} * Le(image, 11, 2);
  }

  using namespace kestory;
  StopRequested = false;
  Settings.zf = (control & 16) != 0;
  Drives.assign(1, DriveInfo{});
  Drives[0].Letter = 'f';
  Drives[0].FsType = (control & 1) != 0 ? kFsFat32 : kFsFat;
  Drives[0].TotalBytes = total_bytes;
  CurrentDrive = 0;
  const DeviceOpener opener = MemoryDeviceOpener(image);

  if (CatalogueCount > kCatalogueKeep)
    ResetCatalogue();
  const int32_t first = CatalogueCount;
  ScanFatVolumeWith(nullptr, opener);
  if ((control & 4) != 0)
    ChooseSecondaryFat();
  for (int32_t i = first; i < std::min(CatalogueCount, first + kMostCopies); ++i) {
    RestoreMemoryStream output;
    output.SetCapacity(kCopyCapacity);
    const RestoreResult result = CopyFatFile(Catalogue[i], output, opener);
    if (result == kRestored && output.Size() != Catalogue[i].Size)
      __builtin_trap();
    if (output.Size() > Catalogue[i].Size)
      __builtin_trap();
  }
  ListFatDeletedEntries(opener);
  Drives.clear();
  return 0;
}

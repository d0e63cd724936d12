// Feeds arbitrary bytes to the sweep's FAT slot detector as one swept chunk of a volume with a
// fixed geometry (65,536 clusters of 8 sectors, no device behind it).
//
// The first byte steers the run: bit 0 marks the FAT32 boot sector as found (the tables are then
// consulted for the status, and every read fails), bit 1 lets zero-sized files through, bit 2
// runs in the raw mode instead of the FAT mode. The rest is the chunk.
#include <cstddef>
#include <cstdint>
#include <span>

#include "app/settings.h"
#include "catalogue/catalogue.h"
#include "catalogue/scan_session.h"
#include "disk/drive_info.h"
#include "fat/fat_dates.h"
#include "sweep/fat_slot_detector.h"
#include "sweep/sweep_context.h"

namespace {

constexpr int64_t kClusterCount = 1 << 16;
// The catalogue is emptied only now and then (emptying frees its large blocks).
constexpr int32_t kCatalogueKeep = 100'000;
// 2000-01-01 and 2040-01-01 as FAT dates.
constexpr uint16_t kFloorDate = (20 << 9) | (1 << 5) | 1;
constexpr uint16_t kNowDate = (60 << 9) | (1 << 5) | 1;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kestory;
  if (size < 1)
    return 0;
  if (Drives.size() != 1) {
    Drives.assign(1, DriveInfo{});
    Drives[0].Letter = 'f';
  }
  CurrentDrive = 0;
  if (CatalogueCount > kCatalogueKeep)
    ResetCatalogue();
  DriveInfo& drive = Drives[0];
  drive.Sweep = SweepGeometry{};
  drive.Sweep.FatClusterCount = kClusterCount;
  drive.Sweep.FatSectorsPerCluster = 8;
  drive.Sweep.FatDataStart = kClusterCount;
  drive.Sweep.FatReserved = 32;
  drive.Sweep.FatCount = 2;
  drive.Sweep.FatSize = 8192;
  drive.Sweep.FatBootFound = (data[0] & 1) != 0;
  Settings.zf = (data[0] & 2) != 0;

  SweepContext context;
  context.Mode = (data[0] & 4) != 0 ? kSweepRaw : kSweepFat;
  context.DriveIndex = 0;
  context.Drive = &drive;
  context.ChunkSector = 1000;
  context.DateFloor = FatDateTime(kFloorDate, 0);
  context.Now = FatDateTime(kNowDate, 0);
  DetectFatEntries(std::span<const uint8_t>(data + 1, size - 1), context);
  return 0;
}

// A drive for the swept-FAT tests: one entry of the drive list whose device is an image held in
// memory, with the FAT32 sweep geometry of a test volume or of a boot sector.
#pragma once

#include <string>

#include "app/settings.h"
#include "catalogue/catalogue.h"
#include "catalogue/scan_session.h"
#include "disk/drive_info.h"
#include "fat/fat_dates.h"
#include "fat/fat_directory.h"
#include "fat/fat_table.h"
#include "fat/fat_test_image.h"
#include "platform/device.h"
#include "platform/little_endian.h"
#include "sweep/fat_copy_cache.h"
#include "sweep/sweep_context.h"
#include "sweep/sweep_device.h"

namespace kestory::testing {

constexpr char kSweptFatDevice[] = "memory:swept-fat";

// The FAT32 geometry a boot sector gives (bytes per sector, sectors per cluster, reserved sectors,
// tables, table size, root cluster), with the cluster count of a volume of total_bytes.
inline SweepGeometry GeometryFromBootSector(const std::string& image, int64_t total_bytes) {
  const std::span<const uint8_t> boot(reinterpret_cast<const uint8_t*>(image.data()), 512);
  SweepGeometry geometry;
  geometry.SectorBytes = platform::ReadLe16(boot, 0x0B);
  geometry.TotalSectors = total_bytes / geometry.SectorBytes;
  geometry.FatSectorsPerCluster = boot[0x0D];
  geometry.FatReserved = platform::ReadLe16(boot, 0x0E);
  geometry.FatCount = boot[0x10];
  geometry.FatSize = platform::ReadLe32(boot, 0x24);
  geometry.FatRootCluster = platform::ReadLe32(boot, 0x2C);
  geometry.FatDataStart = int64_t{geometry.FatCount} * geometry.FatSize + geometry.FatReserved;
  geometry.FatClusterCount =
      total_bytes / (int64_t{geometry.FatSectorsPerCluster} * geometry.SectorBytes);
  geometry.FatBootFound = true;
  return geometry;
}

inline SweepGeometry GeometryOf(const FatImageBuilder& image) {
  return GeometryFromBootSector(image.Image(), image.TotalBytes());
}

// The date window the sweep uses: after 2000-01-01, before 2030-01-01 in these tests.
inline DateTime DateFloor() {
  return FatDateTime(FatDate(2000, 1, 1), 0);
}
inline DateTime TestNow() {
  return FatDateTime(FatDate(2030, 1, 1), 0);
}

// Installs the drive (drive index 0, letter x) and empties the catalogue; puts everything back
// when it goes.
class SweptFatDrive {
 public:
  SweptFatDrive(const std::string& image, const SweepGeometry& geometry,
                uint32_t sector_size = 512) {
    platform::RegisterMemoryDevice(kSweptFatDevice, image, sector_size);
    Install(kSweptFatDevice, static_cast<int64_t>(image.size()), geometry);
  }
  // A drive whose device is an image file.
  struct ImageFile {
    std::string path;
    int64_t size = 0;
  };
  SweptFatDrive(const ImageFile& file, const SweepGeometry& geometry) {
    Install(file.path, file.size, geometry);
  }
  ~SweptFatDrive() {
    CloseSweepDevice();
    DropFatCopyCache();
    platform::UnregisterMemoryDevice(kSweptFatDevice);
    ResetCatalogue();
    ClearFatFolderList();
    Drives.clear();
    StopRequested = false;
    SecondaryFatChosen = false;
    Settings.zf = false;
    Settings.dtex = true;
  }
  SweptFatDrive(const SweptFatDrive&) = delete;
  SweptFatDrive& operator=(const SweptFatDrive&) = delete;

  DriveInfo& drive() { return Drives[0]; }
  SweepContext Context(int32_t mode = kSweepFat) {
    SweepContext context;
    context.Mode = mode;
    context.DriveIndex = 0;
    context.Drive = &Drives[0];
    context.DateFloor = DateFloor();
    context.Now = TestNow();
    return context;
  }

 private:
  static void Install(const std::string& device, int64_t size, const SweepGeometry& geometry) {
    StopRequested = false;
    SecondaryFatChosen = false;
    FolderFilter.reset();
    Settings.zf = false;
    Settings.dtex = true;
    ResetCatalogue();
    ClearFatFolderList();
    Drives.assign(1, DriveInfo{});
    Drives[0].Letter = 'x';
    Drives[0].FsType = kFsFat32;
    Drives[0].RawDevicePath = device;
    Drives[0].TotalBytes = size;
    Drives[0].Sweep = geometry;
    CurrentDrive = 0;
  }
};

}  // namespace kestory::testing

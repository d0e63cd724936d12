// Records and a swept drive for the tests of the swept NTFS detector and restore: $FILE_NAME and
// $STANDARD_INFORMATION values, and a drive whose sweep geometry and bytes the tests choose.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "../ntfs/ntfs_test_image.h"
#include "app/settings.h"
#include "catalogue/catalogue.h"
#include "catalogue/drive_folders.h"
#include "catalogue/scan_session.h"
#include "disk/drives.h"
#include "sweep/sweep_context.h"
#include "sweep/swept_ntfs_device.h"

namespace kestory::testing {

enum NameSpace : uint8_t { kPosix = 0, kWin32 = 1, kDos = 2, kWin32AndDos = 3 };

inline uint64_t Reference(uint64_t record, uint16_t sequence) {
  return record | (uint64_t{sequence} << 48);
}

inline std::vector<uint8_t> FileNameValue(uint64_t parent_reference, const std::u16string& name,
                                          uint8_t space) {
  std::vector<uint8_t> value(0x42 + 2 * name.size(), 0);
  PutLe(value, 0x00, parent_reference, 8);
  value[0x40] = static_cast<uint8_t>(name.size());
  value[0x41] = space;
  for (size_t i = 0; i < name.size(); ++i)
    PutLe(value, 0x42 + 2 * i, name[i], 2);
  return value;
}

// 2020-01-01 00:00:00 UTC as an NTFS time.
constexpr uint64_t kJanuaryFirst = 132'223'104'000'000'000;

inline std::vector<uint8_t> StandardInformation(uint32_t file_attributes = 0) {
  std::vector<uint8_t> value(0x48, 0);
  PutLe(value, 0x00, kJanuaryFirst, 8);
  PutLe(value, 0x08, kJanuaryFirst, 8);
  PutLe(value, 0x20, file_attributes, 4);
  return value;
}

constexpr uint16_t kDeletedFile = 0;
constexpr uint16_t kFileInUse = 1;
constexpr uint16_t kDeletedDirectory = 2;

// A base record with $STANDARD_INFORMATION and one Win32 name under parent 5.
inline TestRecord NamedRecord(uint32_t number, const std::u16string& name,
                              uint16_t flags = kDeletedFile, uint64_t parent = Reference(5, 5)) {
  TestRecord record(1024, number, flags);
  record.Resident(0x10, StandardInformation());
  record.Resident(0x30, FileNameValue(parent, name, kWin32AndDos));
  return record;
}

// Drive 0, letter x, with an NTFS sweep geometry of 512-byte sectors and 4 KiB clusters over
// `volume_bytes`, whose bytes (when given) the swept reads see; the catalogue, the settings
// and the folder table start empty.
class SweptDriveTest : public ::testing::Test {
 protected:
  static constexpr int64_t kVolumeBytes = 8 * 1024 * 1024;

  void SetUp() override {
    saved_settings_ = Settings;
    Settings.zf = false;
    Settings.dtex = false;
    StopRequested = false;
    ResetCatalogue();
    Drives.assign(1, DriveInfo{});
    DriveInfo& drive = Drives[0];
    drive.Letter = 'x';
    drive.FsType = kFsNtfs;
    drive.TotalBytes = kVolumeBytes;
    drive.Sweep.SectorBytes = 512;
    drive.Sweep.TotalSectors = kVolumeBytes / 512;
    drive.Sweep.NtfsBootFound = true;
    drive.Sweep.NtfsSectorsPerCluster = 8;
    drive.Sweep.NtfsClusterTotal = kVolumeBytes / 4096;
    drive.Sweep.NtfsRecordBytes = 1024;
    CurrentDrive = 0;
    // The folder index is keyed by the table's drive record, which a new drive list may reuse.
    FindDriveFolder(Drives[0], RootFolderId);
    context_.Mode = kSweepNtfs;
    context_.DriveIndex = 0;
    context_.Drive = &Drives[0];
    context_.FirstEntry = CatalogueCount;
    volume_.assign(static_cast<size_t>(kVolumeBytes), 0);
    UseSweptNtfsMemoryDevice(std::span<const uint8_t>(volume_));
  }
  void TearDown() override {
    UseSweptNtfsMemoryDevice(std::nullopt);
    ResetCatalogue();
    Drives.clear();
    Settings = saved_settings_;
  }

  DriveInfo& Drive() { return Drives[0]; }
  void Put(int64_t offset, const std::vector<uint8_t>& bytes) {
    std::copy(bytes.begin(), bytes.end(), volume_.begin() + offset);
  }

  TProgramSettings saved_settings_;
  SweepContext context_;
  std::vector<uint8_t> volume_;
};

}  // namespace kestory::testing

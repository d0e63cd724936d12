// The swept NTFS detector and restore over the bytes of the NTFS fixture images (mkntfs +
// ntfs-3g): every file of the manifest that is not overwritten is found by sweeping the image
// chunk by chunk, under its folder path, and restores byte-identical (resident, fragmented,
// sparse, compressed, and spread over extension records); checked with the manifest's SHA-256.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/settings.h"
#include "catalogue/catalogue.h"
#include "catalogue/drive_folders.h"
#include "catalogue/scan_session.h"
#include "disk/drives.h"
#include "platform/device.h"
#include "platform/little_endian.h"
#include "restore/restore_stream.h"
#include "support/fixture_manifest.h"
#include "support/recording_front_end.h"
#include "support/shell_command.h"
#include "sweep/ntfs_record_detector.h"
#include "sweep/sweep_context.h"
#include "sweep/sweep_volume.h"
#include "sweep/swept_ntfs_device.h"
#include "sweep/swept_ntfs_entry.h"
#include "sweep/swept_ntfs_folders.h"
#include "sweep/swept_ntfs_restore.h"

namespace kestory {
namespace {

using testing::CommandOutput;
using testing::FixturePath;
using testing::Quoted;

constexpr int64_t kChunkSectors = 128;

using testing::ManifestFile;
using testing::ManifestFiles;

// "X:\Old projects\Drafts\" + "Draft one.txt" for "/Old projects/Drafts/Draft one.txt" on
// drive x.
std::string CataloguePath(const std::string& manifest_path) {
  std::string path = DrivePrefix(Drives[0].Letter) + manifest_path.substr(1);
  for (char& c : path) {
    if (c == '/')
      c = '\\';
  }
  return path;
}

class SweptNtfsFixtureTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    InstallFrontEnd(&front_end_);
    saved_settings_ = Settings;
    Settings.dtex = true;
    Settings.zf = true;
    StopRequested = false;
    ResetCatalogue();
    const std::string image = FixturePath(std::string(GetParam()) + ".img");
    std::ifstream input(image, std::ios::binary);
    bytes_.assign(std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes_.size(), 512u);
    UseSweptNtfsMemoryDevice(std::span<const uint8_t>(bytes_));

    // The geometry the detection takes from the boot sector.
    const std::span<const uint8_t> boot(bytes_.data(), 512);
    Drives.assign(1, DriveInfo{});
    DriveInfo& drive = Drives[0];
    FindDriveFolder(drive, RootFolderId);
    drive.Letter = 'x';
    drive.FsType = kFsNtfs;
    drive.TotalBytes = static_cast<int64_t>(bytes_.size());
    SweepGeometry& geometry = drive.Sweep;
    geometry.SectorBytes = platform::ReadLe16(boot, 0x0B);
    geometry.NtfsSectorsPerCluster = platform::ReadLe8(boot, 0x0D);
    geometry.TotalSectors = static_cast<int64_t>(platform::ReadLe64(boot, 0x28));
    geometry.NtfsClusterTotal = geometry.TotalSectors / geometry.NtfsSectorsPerCluster;
    const auto record_field = static_cast<int8_t>(platform::ReadLe8(boot, 0x40));
    geometry.NtfsRecordBytes =
        record_field < 0 ? 1 << -record_field
                         : record_field * static_cast<int32_t>(geometry.SectorBytes *
                                                               geometry.NtfsSectorsPerCluster);
    geometry.NtfsBootFound = true;
    CurrentDrive = 0;
  }
  void TearDown() override {
    UseSweptNtfsMemoryDevice(std::nullopt);
    ResetCatalogue();
    Drives.clear();
    Settings = saved_settings_;
    InstallFrontEnd(nullptr);
  }

  void Sweep() {
    SweepContext context;
    context.Mode = kSweepNtfs;
    context.Drive = &Drives[0];
    context.FirstEntry = CatalogueCount;
    const int64_t sector_bytes = Drives[0].Sweep.SectorBytes;
    const int64_t chunk_bytes = kChunkSectors * sector_bytes;
    for (int64_t offset = 0; offset < static_cast<int64_t>(bytes_.size()); offset += chunk_bytes) {
      context.ChunkSector = offset / sector_bytes;
      const int64_t length = std::min<int64_t>(chunk_bytes, bytes_.size() - offset);
      DetectNtfsRecords(std::span<const uint8_t>(bytes_).subspan(offset, length), context);
    }
    AddMissingFolders(Drives[0]);
    for (int32_t i = context.FirstEntry; i < CatalogueCount; ++i)
      FinishSweptNtfsEntry(Catalogue[i], context);
  }

  testing::RecordingFrontEnd front_end_;
  testing::TempDir temp_;
  TProgramSettings saved_settings_;
  std::vector<uint8_t> bytes_;
};

// Restores every file of the manifest that is not overwritten from the entry the sweep made for
// it and compares it with the manifest's SHA-256; returns how many files of each note it did.
std::map<std::string, int> RestoreEveryIntactFile(const std::string& image_name,
                                                  const std::string& scratch) {
  std::map<std::string, int32_t> by_path;
  for (int32_t i = 0; i < CatalogueCount; ++i)
    by_path[std::string(Catalogue[i].Path.view()) + std::string(Catalogue[i].Name.view())] = i;
  std::map<std::string, int> done;
  for (const ManifestFile& file : ManifestFiles(FixturePath(image_name + ".manifest"))) {
    if (file.note.find("overwritten") != std::string::npos)
      continue;
    SCOPED_TRACE(file.path + " (" + file.note + ")");
    const auto found = by_path.find(CataloguePath(file.path));
    if (found == by_path.end()) {
      ADD_FAILURE() << "not found by the sweep";
      continue;
    }
    const FileInfo& entry = Catalogue[found->second];
    EXPECT_EQ(entry.Size, file.size);
    RestoreMemoryStream output;
    if (RestoreSweptNtfsFile(entry, output) != kRestored || output.Size() != file.size) {
      ADD_FAILURE() << "not restored";
      continue;
    }
    testing::WriteFileBytes(scratch, output.Bytes());
    EXPECT_EQ(testing::FileSha256(scratch), file.sha256);
    ++done["all"];
    for (const char* note : {"resident", "fragmented", "compressed", "sparse", "attrlist"})
      done[note] += file.note.find(note) != std::string::npos ? 1 : 0;
  }
  return done;
}

void ExpectEveryKindOfFile(const std::string& image_name, std::map<std::string, int>& done) {
  EXPECT_GE(done["all"], 3);
  if (image_name == "ntfs") {
    EXPECT_GE(done["all"], 25);
    EXPECT_GE(done["resident"], 4);
    EXPECT_GE(done["fragmented"], 2);
    EXPECT_EQ(done["compressed"], 2);
    EXPECT_EQ(done["sparse"], 1);
  }
  if (image_name == "ntfs_extents") {
    EXPECT_EQ(done["attrlist"], 2);
  }
}

TEST_P(SweptNtfsFixtureTest, EveryIntactFileIsFoundByTheSweepAndRestoresByteIdentical) {
  Sweep();
  std::map<std::string, int> done = RestoreEveryIntactFile(GetParam(), temp_.path() + "/restored");
  ExpectEveryKindOfFile(GetParam(), done);
}

// The same through the engine: the NTFS DeepScan and the RawScan of the image as a device
// (geometry detected from its boot sector, chunks read from the device) and the restore through
// that device.
TEST_P(SweptNtfsFixtureTest, TheDeepScanOfTheImageFindsAndRestoresEveryIntactFile) {
  UseSweptNtfsMemoryDevice(std::nullopt);
  const std::string device = std::string("/test/swept-ntfs-") + GetParam();
  const uint32_t sector_bytes = Drives[0].Sweep.SectorBytes;
  platform::RegisterMemoryDevice(device, std::string(bytes_.begin(), bytes_.end()), sector_bytes);
  DriveInfo drive;
  drive.Letter = '?';
  drive.DevicePath = device;
  drive.VolumePath = device;
  drive.ExtentLength = static_cast<int64_t>(bytes_.size());
  drive.TotalBytes = static_cast<int64_t>(bytes_.size());
  Settings.tune = 0;
  Settings.cft = false;
  // The NTFS DeepScan, then the RawScan, which also looks for FAT entries in what is no record.
  for (const int32_t mode : {kSweepNtfs, kSweepRaw}) {
    SCOPED_TRACE(mode);
    ResetCatalogue();
    Drives = {drive};
    CurrentDrive = 0;
    ASSERT_EQ(SweepVolume(mode, nullptr), 1);
    EXPECT_EQ(Drives[0].Sweep.SectorBytes, sector_bytes);
    std::map<std::string, int> done =
        RestoreEveryIntactFile(GetParam(), temp_.path() + "/restored");
    ExpectEveryKindOfFile(GetParam(), done);
  }
  platform::UnregisterMemoryDevice(device);
}

INSTANTIATE_TEST_SUITE_P(Images, SweptNtfsFixtureTest,
                         ::testing::Values("ntfs", "ntfs_default", "ntfs_4k", "ntfs_extents"));

}  // namespace
}  // namespace kestory

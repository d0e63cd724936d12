// Sweeps arbitrary bytes for NTFS file records with a fixed geometry (512-byte sectors, 4 KiB
// clusters, 1,024-byte records) over a 1 MiB volume in memory that starts with the same bytes:
// the detector, the folder paths, the finishing of the entries, their restore (bounded by their
// size) and the resident-record test of every block.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "app/settings.h"
#include "catalogue/catalogue.h"
#include "catalogue/scan_session.h"
#include "disk/drives.h"
#include "restore/restore_stream.h"
#include "sweep/ntfs_record_detector.h"
#include "sweep/resident_file_record.h"
#include "sweep/sweep_context.h"
#include "sweep/swept_ntfs_device.h"
#include "sweep/swept_ntfs_entry.h"
#include "sweep/swept_ntfs_folders.h"
#include "sweep/swept_ntfs_restore.h"

namespace {

constexpr size_t kVolumeBytes = 1 << 20;
constexpr size_t kLargestChunk = 64 * 1024;
constexpr size_t kBlockBytes = 1024;
constexpr int32_t kRunsPerReset = 1000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kestory;
  const size_t chunk_size = std::min(size, kLargestChunk);
  std::vector<uint8_t> chunk(data, data + chunk_size);
  std::vector<uint8_t> volume(kVolumeBytes, 0);
  std::copy(chunk.begin(), chunk.end(), volume.begin());
  UseSweptNtfsMemoryDevice(std::span<const uint8_t>(volume));

  Settings.zf = true;
  Settings.dtex = true;
  StopRequested = false;
  // The catalogue's blocks are kept from run to run (a reset releases them, and taking them again
  // costs more than a run); its names and folders go every so many runs.
  static int32_t runs = 0;
  if (++runs % kRunsPerReset == 0)
    ResetCatalogue();
  CatalogueCount = 0;
  Drives.assign(1, DriveInfo{});
  DriveInfo& drive = Drives[0];
  drive.Letter = 'x';
  drive.FsType = kFsNtfs;
  drive.TotalBytes = kVolumeBytes;
  drive.Sweep.SectorBytes = 512;
  drive.Sweep.TotalSectors = kVolumeBytes / 512;
  drive.Sweep.NtfsSectorsPerCluster = 8;
  drive.Sweep.NtfsClusterTotal = kVolumeBytes / 4096;
  drive.Sweep.NtfsRecordBytes = 1024;
  CurrentDrive = 0;

  SweepContext context;
  context.Mode = kSweepNtfs;
  context.Drive = &drive;
  context.FirstEntry = CatalogueCount;
  DetectNtfsRecords(chunk, context);
  AddMissingFolders(drive);
  for (int32_t i = context.FirstEntry; i < CatalogueCount; ++i)
    FinishSweptNtfsEntry(Catalogue[i], context);
  for (int32_t i = context.FirstEntry; i < CatalogueCount; ++i) {
    RestoreMemoryStream output;
    const RestoreResult result = RestoreSweptNtfsFile(Catalogue[i], output);
    if ((result == kRestored && output.Size() != Catalogue[i].Size) ||
        (result != kRestored && output.Size() != 0))
      __builtin_trap();
  }
  for (size_t offset = 0; offset + kBlockBytes <= chunk.size(); offset += kBlockBytes) {
    std::vector<uint8_t> value;
    std::string name;
    int64_t value_size = 0;
    if (IsResidentFileRecord(std::span<const uint8_t>(chunk).subspan(offset, kBlockBytes), &value,
                             name, value_size) &&
        (value_size >= static_cast<int64_t>(kBlockBytes) ||
         value.size() != static_cast<size_t>(value_size)))
      __builtin_trap();
  }
  UseSweptNtfsMemoryDevice(std::nullopt);
  Drives.clear();
  return 0;
}

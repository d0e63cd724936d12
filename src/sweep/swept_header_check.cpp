/*
 * Reads the first data cluster of a swept entry into the caller's buffer, resized for each call.
 * An entry is rated overwritten when that read fails or the bytes do not look like a picture. FAT
 * entries find their cluster through the sweep's FAT data area. NTFS entries find it through the
 * place of their own volume, from SweptEntryDataPlace.
 */
#include "sweep/swept_header_check.h"

#include "catalogue/categories.h"
#include "catalogue/file_info.h"
#include "disk/drive_info.h"
#include "preview/preview_registry.h"
#include "sweep/sweep_device.h"
#include "sweep/swept_ntfs_device.h"
#include "sweep/swept_ntfs_volumes.h"

namespace kestory {
namespace {

constexpr int64_t kFirstDataCluster = 2;

// A read of 0 or fewer bytes never counts as a picture.
bool HoldsPicture(const std::vector<uint8_t>& buffer, int64_t read, const FileInfo& entry) {
  return read > 0 && IsPreviewableData(buffer.data(), static_cast<size_t>(read),
                                       UpperExtension(entry.Name.view()));
}

}  // namespace

void CheckSweptFatHeader(FileInfo& entry, const DriveInfo& drive, std::vector<uint8_t>& buffer) {
  const SweepGeometry& geometry = drive.Sweep;
  if (entry.DataStart < kFirstDataCluster || geometry.FatSectorsPerCluster == 0)
    return;
  buffer.resize(size_t{geometry.FatSectorsPerCluster} * geometry.SectorBytes);
  // For example, DataStart 5 with 8 sectors per cluster, data start 1000 and 512-byte sectors
  // gives ((5 − 2) × 8 + 1000) × 512 = 524,288, plus the drive's start offset.
  const int64_t position =
      ((int64_t{entry.DataStart} - kFirstDataCluster) * geometry.FatSectorsPerCluster +
       geometry.FatDataStart) *
          geometry.SectorBytes +
      drive.StartOffset;
  const int64_t read = ReadDeviceBytes(buffer.data(), buffer.size(), position);
  if (read <= 0)
    entry.Status = kStatusOverwritten;
  else if (IsCheckedPictureExtension(entry.Name.view()) && !HoldsPicture(buffer, read, entry))
    entry.Status = kStatusOverwritten;
}

void CheckSweptNtfsHeader(FileInfo& entry, const DriveInfo& drive, std::vector<uint8_t>& buffer) {
  const SweepGeometry& geometry = drive.Sweep;
  if (entry.MetaCluster <= 0 || !IsCheckedPictureExtension(entry.Name.view()))
    return;
  // The first cluster counts from the start of the entry's own volume; without a start that the
  // records agree on there is nothing to check.
  const SweptDataPlace place = SweptEntryDataPlace(drive, entry);
  if (!place.Known)
    return;
  const int64_t cluster_bytes = int64_t{place.SectorsPerCluster} * geometry.SectorBytes;
  int64_t read = 0;
  // A positive cluster_bytes means SectorsPerCluster is not 0 before the division. For example,
  // 800,000 sectors at 8 per cluster allow cluster indices 0 .. 99,999.
  if (cluster_bytes > 0 && entry.MetaCluster < place.Sectors / place.SectorsPerCluster) {
    buffer.resize(static_cast<size_t>(cluster_bytes));
    read = ReadSweptNtfsBytes(buffer.data(), buffer.size(),
                              place.Start + entry.MetaCluster * cluster_bytes);
  }
  // When the cluster lies outside the volume, read stays 0, so the entry is rated overwritten.
  if (!HoldsPicture(buffer, read, entry))
    entry.Status = kStatusOverwritten;
}

}  // namespace kestory

#include "sweep/swept_ntfs_entry.h"

#include <algorithm>
#include <cstdint>

#include "app/settings.h"
#include "catalogue/catalogue.h"
#include "catalogue/drive_folders.h"
#include "disk/drive_info.h"
#include "ntfs/mft_record.h"
#include "sweep/sweep_context.h"
#include "sweep/swept_header_check.h"
#include "sweep/swept_ntfs_folders.h"
#include "sweep/swept_ntfs_volumes.h"

namespace kestory {
namespace {

// The size kept with the extension records of the entry's $DATA: the largest one (only the
// extent that starts at VCN 0 carries the file's size), among the kept records that name this
// entry's record as their base.
int64_t SizeFromExtensionRecords(const FileInfo& entry, const DriveInfo& drive) {
  int64_t size = 0;
  const int32_t key = SweptNtfsVolumeKey(SweptEntryVolume(drive, entry));
  for (const int64_t reference : *entry.DataExtents) {
    const FileReference extent = SplitFileReference(static_cast<uint64_t>(reference));
    for (const ExtensionRecord& kept : drive.Sweep.ExtensionRecords) {
      if (static_cast<uint64_t>(static_cast<uint32_t>(kept.RecordNo)) == extent.Record &&
          kept.BaseRecordNo == entry.RecordNo && kept.VolumeKey == key) {
        size = std::max(size, kept.DataSize);
        break;
      }
    }
  }
  return size;
}

}  // namespace

bool FinishSweptNtfsEntry(FileInfo& entry, SweepContext& context) {
  DriveInfo& drive = *context.Drive;
  if (entry.ParentId != context.LastParentId || context.LastFolderPath.empty()) {
    context.LastFolderPath = SweptFolderPath(drive, entry.ParentId);
    context.LastParentId = entry.ParentId;
  }
  const std::string& path = context.LastFolderPath;
  if (!PassesFolderFilter(path))
    return false;
  entry.Path = PoolPath(path);
  if (!entry.DataInBase && entry.DataExtents != nullptr && !entry.DataExtents->empty())
    entry.Size = SizeFromExtensionRecords(entry, drive);
  if (entry.Exists)
    entry.Status = kStatusExcellent;
  else if (Settings.cft)
    CheckSweptNtfsHeader(entry, drive, context.HeaderCheckBuffer);
  return true;
}

}  // namespace kestory

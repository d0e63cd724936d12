#include "sweep/ntfs_record_detector.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "app/settings.h"
#include "catalogue/catalogue.h"
#include "catalogue/drive_folders.h"
#include "disk/drive_info.h"
#include "ntfs/attribute_list.h"
#include "ntfs/data_runs.h"
#include "ntfs/mft_record.h"
#include "ntfs/ntfs_attribute.h"
#include "ntfs/ntfs_scan.h"
#include "platform/little_endian.h"
#include "restore/recycle_bin.h"
#include "sweep/current_file_system.h"
#include "sweep/fat_slot_detector.h"
#include "sweep/sweep_context.h"
#include "sweep/swept_ntfs_device.h"
#include "sweep/swept_ntfs_record.h"

namespace kestory {
namespace {

// $STANDARD_INFORMATION value: creation time, data-modification time, file attributes.
constexpr size_t kStandardCreated = 0x00;
constexpr size_t kStandardModified = 0x08;
constexpr size_t kStandardFileAttributes = 0x20;
constexpr uint32_t kFileAttributeDirectory = 0x10;

// Record flags as the sweep reads them (0x16).
constexpr uint16_t kFlagsFileInUse = 1;
constexpr uint16_t kFlagsDeletedDirectory = 2;
constexpr uint16_t kFlagsDirectoryInUse = 3;

// Records 0 to 16 are the system files and the records NTFS keeps for them.
constexpr int32_t kHighestSystemRecord = 16;

// $DATA attribute flags: compression method (low byte), encrypted.
constexpr uint16_t kDataCompressionMask = 0x00FF;
constexpr uint16_t kDataEncrypted = 0x4000;

// The walk over a $DATA's runs that finds its first cluster is bounded in time and in runs, so
// that damaged run lists cannot stall the sweep.
constexpr auto kRunWalkTime = std::chrono::milliseconds(1000);
constexpr int32_t kRunWalkSteps = 4096;

// The seen list starts at this many record numbers and grows on demand, up to the number of
// records the volume could hold.
constexpr int64_t kSeenRecordsStart = 1'000'000;
// Kept extension records and MFT sightings are bounded: a hostile volume cannot fill memory
// with copies.
constexpr size_t kMostExtensionRecords = 131'072;
constexpr size_t kMostMftSightings = 65'536;

const char kMftName[] = "$MFT";
// A base record's names looked for in extension records: a file has a few at most.
constexpr int32_t kMostNameExtensions = 4;

enum class Outcome { Used, PassedOver, NotARecord };

// The highest record number the seen list may have to hold.
int64_t SeenRecordsBound(const DriveInfo& drive, size_t record_bytes) {
  const int64_t volume_bytes =
      std::max<int64_t>(drive.TotalBytes, drive.Sweep.TotalSectors * drive.Sweep.SectorBytes);
  return std::clamp<int64_t>(volume_bytes / static_cast<int64_t>(record_bytes), kSeenRecordsStart,
                             std::numeric_limits<int32_t>::max());
}

// Marks the record number as seen; false when it was seen already or lies beyond the bound.
bool MarkSeen(SweepContext& context, int32_t record_no, int64_t bound) {
  if (record_no < 0 || record_no >= bound)
    return false;
  std::vector<bool>& seen = context.SeenRecords;
  const auto needed = static_cast<size_t>(record_no) + 1;
  if (seen.size() < needed) {
    const int64_t grown = std::max<int64_t>(
        {static_cast<int64_t>(needed), static_cast<int64_t>(seen.size()) * 2, kSeenRecordsStart});
    seen.resize(static_cast<size_t>(std::min(grown, bound)), false);
  }
  if (seen[static_cast<size_t>(record_no)])
    return false;
  seen[static_cast<size_t>(record_no)] = true;
  return true;
}

// A size read from the record is taken when it lies below the drive's size.
int64_t PlausibleSize(int64_t size, const DriveInfo& drive) {
  return size >= 0 && size < drive.TotalBytes ? size : 0;
}

int64_t DataAttributeSize(const NtfsAttribute& data, const DriveInfo& drive) {
  return PlausibleSize(data.NonResident() ? data.DataSize() : int64_t{data.ValueLength()}, drive);
}

void KeepExtensionRecord(std::span<const uint8_t> record, const NtfsAttribute& data,
                         DriveInfo& drive) {
  std::vector<ExtensionRecord>& kept = drive.Sweep.ExtensionRecords;
  if (kept.size() >= kMostExtensionRecords)
    return;
  const FileReference base = SplitFileReference(platform::ReadLe64(record, kMftBaseReference));
  ExtensionRecord extension;
  extension.RecordNo = static_cast<int32_t>(platform::ReadLe32(record, kSweptRecordNumber));
  extension.BaseRecordNo = base.Record > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())
                               ? -1
                               : static_cast<int32_t>(base.Record);
  extension.DataSize = DataAttributeSize(data, drive);
  extension.Record.assign(record.begin(), record.end());
  kept.push_back(std::move(extension));
}

void NoteMftSighting(int64_t chunk_sector, DriveInfo& drive) {
  std::vector<int64_t>& sightings = drive.Sweep.MftSightings;
  // Sweeping a drive again meets the same records: each place is kept once, in the order met.
  if (sightings.size() >= kMostMftSightings ||
      std::find(sightings.begin(), sightings.end(), chunk_sector) != sightings.end())
    return;
  sightings.push_back(chunk_sector);
}

void AddSweptFolder(int32_t record_no, const std::string& name, int32_t parent_id, bool deleted,
                    uint16_t sequence, DriveInfo& drive) {
  if (FindDriveFolder(drive, record_no) != nullptr)
    return;
  FolderInfo folder;
  folder.FolderId = record_no;
  folder.FsCode = drive.FsType;
  folder.Letter = drive.Letter;
  folder.Name = name;
  folder.ParentId = parent_id;
  folder.Sequence = sequence;
  folder.Deleted = deleted;
  folder.IsRecycleBin = name == RecycleBinFolderName && parent_id == RootFolderId;
  AddDriveFolder(drive, folder);
}

// The first cluster of a $DATA's runs from VCN 0; 0 when the first run is sparse, unmapped or
// lies beyond the volume.
int64_t FirstDataCluster(const NtfsAttribute& data, int64_t cluster_total) {
  const auto started = std::chrono::steady_clock::now();
  RunListReader reader(data.RunList(), data.FirstVcn());
  DataRun run;
  for (int32_t step = 0; step < kRunWalkSteps && reader.Next(run); ++step) {
    if (std::chrono::steady_clock::now() - started > kRunWalkTime)
      break;
    if (run.FirstVcn > 0 || run.Sparse || run.Cluster >= cluster_total)
      break;
    return run.Cluster;
  }
  return 0;
}

// The references of the unnamed $DATA extents that the record's $ATTRIBUTE_LIST places in other
// records.
std::vector<int64_t> ListedDataExtents(std::span<const uint8_t> record, const DriveInfo& drive) {
  std::vector<int64_t> references;
  const std::optional<NtfsAttribute> list_attribute =
      FirstSweptAttribute(record, kAttrAttributeList, false);
  std::vector<uint8_t> list;
  if (!list_attribute ||
      !ReadSweptAttributeValue(drive, *list_attribute, kLargestAttributeList, list))
    return references;
  const int64_t own_number = platform::ReadLe32(record, kSweptRecordNumber);
  for (const AttributeListEntry& entry : AttributeListEntries(list)) {
    if (entry.Type != kAttrData || entry.NameLength != 0 || entry.RecordNumber < 0 ||
        entry.RecordNumber == own_number)
      continue;
    const auto reference = static_cast<int64_t>((uint64_t{entry.Sequence} << 48) |
                                                static_cast<uint64_t>(entry.RecordNumber));
    if (std::find(references.begin(), references.end(), reference) == references.end())
      references.push_back(reference);
  }
  return references;
}

// The name of a base record whose $FILE_NAME went to an extension record (its attribute list
// says which). The extension record is looked for where the same MFT would hold it, relative to
// the base record's place, and taken only when it is that record and names this base.
std::optional<SweptFileName> NameFromExtensionRecord(std::span<const uint8_t> record,
                                                     int64_t position, const DriveInfo& drive) {
  const std::optional<NtfsAttribute> list_attribute =
      FirstSweptAttribute(record, kAttrAttributeList, false);
  std::vector<uint8_t> list;
  if (!list_attribute ||
      !ReadSweptAttributeValue(drive, *list_attribute, kLargestAttributeList, list))
    return std::nullopt;
  const int64_t base_number = platform::ReadLe32(record, kSweptRecordNumber);
  const auto record_bytes = static_cast<int64_t>(record.size());
  std::vector<uint8_t> extension(record.size());
  int32_t looked = 0;
  for (const AttributeListEntry& entry : AttributeListEntries(list)) {
    if (entry.Type != kAttrFileName || entry.RecordNumber < 0 ||
        entry.RecordNumber == base_number || ++looked > kMostNameExtensions)
      continue;
    const int64_t at = position + (entry.RecordNumber - base_number) * record_bytes;
    if (at < drive.StartOffset ||
        ReadSweptNtfsBytes(extension.data(), extension.size(), at) != record_bytes ||
        !PrepareSweptRecord(extension) ||
        platform::ReadLe32(extension, kSweptRecordNumber) !=
            static_cast<uint32_t>(entry.RecordNumber) ||
        SplitFileReference(platform::ReadLe64(extension, kMftBaseReference)).Record !=
            static_cast<uint64_t>(base_number))
      continue;
    if (std::optional<SweptFileName> name = ChooseSweptFileName(extension))
      return name;
  }
  return std::nullopt;
}

// Size, data placement and status of a new entry from its record.
void RateSweptEntry(std::span<const uint8_t> record, const DriveInfo& drive, FileInfo& entry) {
  entry.Status = kStatusUnknown;
  // A file whose runs outgrew its record continues in extension records that its attribute list
  // names, also when the record holds the first extent itself.
  std::vector<int64_t> references = ListedDataExtents(record, drive);
  if (!references.empty())
    entry.DataExtents = new std::vector<int64_t>(std::move(references));
  const std::optional<NtfsAttribute> data = FirstSweptAttribute(record, kAttrData, true);
  if (!data) {
    entry.DataInBase = false;
    return;
  }
  entry.DataInBase = true;
  entry.Size = DataAttributeSize(*data, drive);
  if (!data->NonResident()) {
    entry.Status = kStatusExcellent;
  } else if ((data->Flags() & kDataEncrypted) != 0) {
    entry.Status = kStatusEncrypted;
    entry.Encrypted = true;
  } else if ((data->Flags() & kDataCompressionMask) != 0) {
    entry.Status = kStatusCompressed;
  } else {
    entry.MetaCluster = FirstDataCluster(*data, drive.Sweep.NtfsClusterTotal);
  }
}

// One candidate record at byte offset `offset` of the chunk, copied into `record`.
Outcome ExamineRecord(std::span<uint8_t> record, size_t offset, SweepContext& context) {
  if (!PrepareSweptRecord(record))
    return Outcome::NotARecord;
  DriveInfo& drive = *context.Drive;
  const uint32_t number = platform::ReadLe32(record, kSweptRecordNumber);

  if (platform::ReadLe64(record, kMftBaseReference) != 0) {
    const std::optional<NtfsAttribute> data = FirstSweptAttribute(record, kAttrData, true);
    if (!data)
      return Outcome::NotARecord;
    KeepExtensionRecord(record, *data, drive);
    return Outcome::Used;
  }

  std::optional<SweptFileName> file_name = ChooseSweptFileName(record);
  if (!file_name) {
    const int64_t position = drive.StartOffset + context.ChunkSector * drive.Sweep.SectorBytes +
                             static_cast<int64_t>(offset);
    file_name = NameFromExtensionRecord(record, position, drive);
  }
  if (!file_name)
    return Outcome::NotARecord;
  const std::string name = WideToAnsi(file_name->Name);
  const std::optional<NtfsAttribute> standard =
      FirstSweptAttribute(record, kAttrStandardInformation, false);
  const std::span<const uint8_t> times =
      standard ? standard->ResidentValue() : std::span<const uint8_t>{};
  if (standard && name == kMftName)
    NoteMftSighting(context.ChunkSector, drive);
  if (!standard || IsSweptSystemName(name))
    return Outcome::PassedOver;

  const uint16_t flags = MftRecordFlags(record);
  const bool in_use = flags == kFlagsFileInUse || flags == kFlagsDirectoryInUse;
  bool directory = flags == kFlagsDeletedDirectory || flags == kFlagsDirectoryInUse;
  if (flags != kFlagsFileInUse && !directory)
    directory = (platform::ReadLe32(times, kStandardFileAttributes) & kFileAttributeDirectory) != 0;

  if (number > static_cast<uint32_t>(std::numeric_limits<int32_t>::max()))
    return Outcome::NotARecord;
  const auto record_no = static_cast<int32_t>(number);
  if (directory && record_no > kHighestSystemRecord) {
    AddSweptFolder(record_no, name, file_name->ParentId, !in_use, MftRecordSequence(record), drive);
    return Outcome::Used;
  }
  if (!MarkSeen(context, record_no, SeenRecordsBound(drive, record.size())))
    return Outcome::PassedOver;
  // A record still flagged in use is an existing file only where the volume now on the area
  // keeps it: a quick format leaves the old volume's records flagged in use.
  const bool existing =
      in_use && !directory && record_no > kHighestSystemRecord &&
      CurrentFileSystemOf(context).OwnsMftRecord(
          record_no, drive.StartOffset + context.ChunkSector * drive.Sweep.SectorBytes +
                         static_cast<int64_t>(offset));
  if (directory || record_no <= kHighestSystemRecord || (existing && !Settings.dtex))
    return Outcome::NotARecord;

  FileInfo& entry = Catalogue.Prepare();
  entry.DriveIndex = static_cast<int8_t>(context.DriveIndex);
  entry.DriveLetter = drive.Letter;
  entry.Kind = SweptNtfsRecord;
  entry.RecordNo = record_no;
  entry.SweepSector = context.ChunkSector +
                      static_cast<int64_t>(offset / std::max<uint32_t>(drive.Sweep.SectorBytes, 1));
  entry.Name = PoolName(name);
  entry.ParentId = file_name->ParentId;
  entry.Created = NtfsTimeToDateTime(platform::ReadLe64(times, kStandardCreated));
  entry.Modified = NtfsTimeToDateTime(platform::ReadLe64(times, kStandardModified));
  entry.Exists = existing;
  context.HighestRecordNo = std::max(context.HighestRecordNo, record_no);
  RateSweptEntry(record, drive, entry);
  if (Settings.zf || entry.Size > 0 || !entry.DataInBase)
    Catalogue.Commit();
  return Outcome::Used;
}

// The swept record size's step through a chunk: the smaller of the cluster and the record size.
size_t RecordStep(const SweepGeometry& geometry, size_t record_bytes) {
  const uint64_t cluster_bytes = uint64_t{geometry.NtfsSectorsPerCluster} * geometry.SectorBytes;
  if (cluster_bytes == 0)
    return record_bytes;
  return static_cast<size_t>(std::min<uint64_t>(cluster_bytes, record_bytes));
}

void HandToFat(std::span<const uint8_t> bytes, size_t offset, SweepContext& context) {
  const int64_t chunk_sector = context.ChunkSector;
  const uint32_t sector_bytes = std::max<uint32_t>(context.Drive->Sweep.SectorBytes, 1);
  context.ChunkSector = chunk_sector + static_cast<int64_t>(offset / sector_bytes);
  DetectFatEntries(bytes, context);
  context.ChunkSector = chunk_sector;
}

}  // namespace

void DetectNtfsRecords(std::span<const uint8_t> chunk, SweepContext& context) {
  if (context.Drive == nullptr)
    return;
  const size_t record_bytes = SweptRecordBytes(context.Drive->Sweep);
  if (chunk.size() < record_bytes) {
    DetectFatEntries(chunk, context);
    return;
  }
  const size_t step = RecordStep(context.Drive->Sweep, record_bytes);
  std::vector<uint8_t> record(record_bytes);
  for (size_t offset = 0; offset < chunk.size(); offset += step) {
    const std::span<const uint8_t> here = chunk.subspan(offset);
    Outcome outcome = Outcome::NotARecord;
    if (HasFileSignature(here)) {
      const size_t taken = std::min(record_bytes, here.size());
      std::memcpy(record.data(), here.data(), taken);
      std::fill(record.begin() + static_cast<std::ptrdiff_t>(taken), record.end(), 0);
      outcome = ExamineRecord(record, offset, context);
    }
    if (outcome == Outcome::NotARecord)
      HandToFat(here.first(std::min(step, here.size())), offset, context);
  }
}

}  // namespace kestory

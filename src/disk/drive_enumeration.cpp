// The drive list from the platform's volumes and disks: lettered volumes, volumes without a
// letter, and the unallocated areas of the disks.
#include <algorithm>
#include <cctype>
#include <limits>
#include <map>
#include <optional>

#include "app/text_ids.h"
#include "app/texts.h"
#include "disk/drives.h"
#include "platform/volumes.h"

namespace kestory {
namespace {

using platform::DiskDescription;
using platform::FreeSpaceFigures;
using platform::SystemLayout;
using platform::VolumeDescription;

// Areas of a disk no listed volume covers become drives only when longer than this.
constexpr int64_t kSmallestUnallocatedArea = 0x800000;
// An area at the very start of a disk begins after the first track (63 sectors of 512 bytes).
constexpr int64_t kFirstTrackEnd = 0x7E00;
constexpr double kBytesPerMegabyte = 1048576.0;
constexpr uint32_t kAssumedBytesPerSector = 512;
constexpr char kPhysicalDrivePrefix[] = "\\\\.\\PhysicalDrive";

// Byte counts from the platform are unsigned; no real disk comes near the signed limit.
int64_t ToOffset(uint64_t value) {
  return static_cast<int64_t>(
      std::min<uint64_t>(value, static_cast<uint64_t>(std::numeric_limits<int64_t>::max())));
}

int64_t Multiply(uint64_t count, uint64_t unit) {
  if (unit != 0 && count > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) / unit) {
    return std::numeric_limits<int64_t>::max();
  }
  return static_cast<int64_t>(count * unit);
}

uint32_t ClusterBytes(const FreeSpaceFigures& figures) {
  uint64_t bytes = uint64_t{figures.sectors_per_cluster} * figures.bytes_per_sector;
  return static_cast<uint32_t>(std::min<uint64_t>(bytes, std::numeric_limits<uint32_t>::max()));
}

void SetSize(DriveInfo& drive, int64_t total_bytes, int64_t free_bytes) {
  drive.TotalBytes = total_bytes;
  drive.FreeBytes = free_bytes;
  drive.SizeMB = static_cast<double>(total_bytes) / kBytesPerMegabyte;
}

// The volume's first disk extent; a volume on no known disk has none (disk 0, empty extent).
void SetExtent(DriveInfo& drive, const VolumeDescription& volume) {
  if (volume.disk_number < 0)
    return;
  drive.DiskNumber = volume.disk_number;
  drive.ExtentStart = ToOffset(volume.extent_start);
  drive.ExtentLength = ToOffset(volume.extent_length);
}

DriveInfo VolumeDrive(const VolumeDescription& volume) {
  DriveInfo drive;
  SetExtent(drive, volume);
  drive.MediaKind = volume.drive_type;
  drive.DevicePath = volume.device_path;
  drive.VolumePath = volume.device_path;
  drive.FsType = FileSystemCode(volume.fs_name);
  drive.FsName = volume.fs_name;
  drive.FsLabel = volume.fs_label;
  return drive;
}

// A volume with a letter; none when its free-space figures are missing or give no size.
std::optional<DriveInfo> LetteredDrive(const VolumeDescription& volume) {
  if (!volume.free_space || volume.free_space->total_clusters == 0)
    return std::nullopt;
  const FreeSpaceFigures& figures = *volume.free_space;
  DriveInfo drive = VolumeDrive(volume);
  drive.Letter = static_cast<char>(std::tolower(static_cast<unsigned char>(volume.letter)));
  drive.Label =
      std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(volume.letter)))) +
      ":\\";
  drive.ClusterSize = ClusterBytes(figures);
  SetSize(drive, Multiply(figures.total_clusters, drive.ClusterSize),
          Multiply(figures.free_clusters, drive.ClusterSize));
  return drive;
}

// A volume without letter: "Unassigned" when its figures give clusters, else "Unmounted". Without
// figures its extent counts as free 512-byte sectors; without either it is left out.
std::optional<DriveInfo> UnletteredDrive(const VolumeDescription& volume) {
  FreeSpaceFigures figures;
  if (volume.free_space) {
    figures = *volume.free_space;
  } else if (volume.extent_length > 0) {
    figures.bytes_per_sector = kAssumedBytesPerSector;
    figures.sectors_per_cluster = 1;
    figures.total_clusters = volume.extent_length / kAssumedBytesPerSector;
    figures.free_clusters = figures.total_clusters;
  } else {
    return std::nullopt;
  }
  DriveInfo drive = VolumeDrive(volume);
  drive.Letter = '?';
  drive.Label = UiText(figures.total_clusters > 0 ? text::kUnassigned : text::kUnmounted);
  drive.ClusterSize = ClusterBytes(figures);
  if (figures.total_clusters > 0) {
    SetSize(drive, Multiply(figures.total_clusters, drive.ClusterSize),
            Multiply(figures.free_clusters, drive.ClusterSize));
  } else {
    SetSize(drive, drive.ExtentLength, drive.ExtentLength);
  }
  return drive;
}

// The disk that holds a volume (none for a volume on no known disk).
void SetDisk(DriveInfo& drive, int disk_number, const std::vector<DiskDescription>& disks) {
  auto disk = std::find_if(disks.begin(), disks.end(),
                           [&](const DiskDescription& d) { return d.number == disk_number; });
  if (disk_number < 0 || disk == disks.end())
    return;
  drive.DiskPath = disk->device_path;
  drive.InImageFile = disk->is_image;
}

// The regions of one disk cut at its partition borders (extended containers included).
std::vector<DiskRegion> PartitionRegions(const DiskDescription& disk) {
  std::vector<DiskRegion> regions;
  MarkDiskRegion(regions, 0, ToOffset(disk.size_bytes), false);
  for (const auto& entry : disk.partitions) {
    if (entry.type == 0)
      continue;
    MarkDiskRegion(regions, ToOffset(entry.start_bytes), ToOffset(entry.length_bytes), false);
  }
  return regions;
}

DriveInfo UnallocatedDrive(const DiskDescription& disk, int64_t start, int64_t end) {
  const int disk_number = disk.number;
  DriveInfo drive;
  drive.DiskPath = disk.device_path;
  drive.InImageFile = disk.is_image;
  drive.DiskNumber = disk_number;
  drive.ExtentStart = start;
  drive.ExtentLength = end - start;
  drive.MediaKind = kMediaFixed;
  drive.Letter = '?';
  drive.RawDevicePath = kPhysicalDrivePrefix + std::to_string(disk_number);
  drive.Label = UiText(text::kUnallocated);
  drive.StartOffset = start;
  drive.EndOffset = end;
  drive.FsType = kFsOther;
  drive.ClusterSize = 0;
  SetSize(drive, end - start, end - start);
  return drive;
}

// Disks 0 up to the highest disk that holds a listed volume are cut into regions; the listed
// volumes mark theirs used, and every unused region longer than 8 MiB is appended as an area.
void AppendUnallocatedAreas(const std::vector<DiskDescription>& disks,
                            std::vector<DriveInfo>& drives) {
  int highest_disk = -1;
  for (const auto& drive : drives)
    highest_disk = std::max(highest_disk, drive.DiskNumber);

  std::map<int, std::vector<DiskRegion>> regions_of_disk;
  for (int number = 0; number <= highest_disk; ++number) {
    auto disk = std::find_if(disks.begin(), disks.end(),
                             [number](const DiskDescription& d) { return d.number == number; });
    if (disk != disks.end())
      regions_of_disk[number] = PartitionRegions(*disk);
  }
  for (const auto& drive : drives) {
    auto regions = regions_of_disk.find(drive.DiskNumber);
    if (regions == regions_of_disk.end())
      continue;
    MarkDiskRegion(regions->second, drive.ExtentStart, drive.ExtentLength, true);
  }
  for (auto& [number, regions] : regions_of_disk) {
    // clang 14 cannot capture a structured binding in a lambda.
    const int disk_number = number;
    const DiskDescription& disk =
        *std::find_if(disks.begin(), disks.end(),
                      [disk_number](const DiskDescription& d) { return d.number == disk_number; });
    std::stable_sort(regions.begin(), regions.end(),
                     [](const DiskRegion& a, const DiskRegion& b) { return a.Start < b.Start; });
    for (const auto& region : regions) {
      if (region.Used || region.Length <= kSmallestUnallocatedArea)
        continue;
      int64_t start = region.Start == 0 ? kFirstTrackEnd : region.Start;
      drives.push_back(UnallocatedDrive(disk, start, region.Start + region.Length));
    }
  }
}

}  // namespace

std::vector<DriveInfo> BuildDriveList(const SystemLayout& layout) {
  std::vector<DriveInfo> drives;

  std::vector<const VolumeDescription*> lettered;
  for (const auto& volume : layout.volumes) {
    if (volume.letter != 0)
      lettered.push_back(&volume);
  }
  std::stable_sort(lettered.begin(), lettered.end(),
                   [](const VolumeDescription* a, const VolumeDescription* b) {
                     return std::tolower(static_cast<unsigned char>(a->letter)) <
                            std::tolower(static_cast<unsigned char>(b->letter));
                   });
  for (const auto* volume : lettered) {
    if (auto drive = LetteredDrive(*volume)) {
      SetDisk(*drive, volume->disk_number, layout.disks);
      drives.push_back(std::move(*drive));
    }
  }
  for (const auto& volume : layout.volumes) {
    if (volume.letter != 0)
      continue;
    if (auto drive = UnletteredDrive(volume)) {
      SetDisk(*drive, volume.disk_number, layout.disks);
      drives.push_back(std::move(*drive));
    }
  }
  AppendUnallocatedAreas(layout.disks, drives);
  return drives;
}

void EnumerateDrives() {
  Drives = BuildDriveList(platform::EnumerateSystem());
}

}  // namespace kestory

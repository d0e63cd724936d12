// The system layout: this machine's block devices (sysfs, mountinfo, libblkid) and the attached
// disk images, with disk numbers, volumes, drive letters and free-space figures.
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "platform/block_devices.h"
#include "platform/device_table.h"
#include "platform/fs_probe.h"
#include "platform/letters.h"
#include "platform/mountinfo.h"
#include "platform/volumes.h"

namespace kestory::platform {
namespace {

std::atomic<bool> include_machine_devices{true};
std::mutex enumeration_mutex;  // one enumeration at a time
std::mutex mount_table_mutex;
std::map<char, std::string> mount_point_of_letter;

// A volume while the layout is built, with what the letter rule needs.
struct FoundVolume {
  VolumeDescription volume;
  bool recognised = false;  // a mountable file system was found
};

void AddMountPoints(const std::vector<MountEntry>& mounts, const std::string& device_number,
                    VolumeDescription& volume, std::string* mount_type) {
  for (const MountEntry& mount : mounts) {
    bool same_device = (!device_number.empty() && mount.device_number == device_number) ||
                       mount.source == volume.device_path;
    if (!same_device)
      continue;
    if (std::find(volume.mount_points.begin(), volume.mount_points.end(), mount.mount_point) ==
        volume.mount_points.end()) {
      volume.mount_points.push_back(mount.mount_point);
    }
    if (mount_type->empty())
      *mount_type = mount.fs_type;
  }
}

// Fills the file-system fields of a volume from a probe, or from its mount when the probe found
// nothing (no rights to read the device).
void DescribeFileSystem(const DeviceWindow& window, const std::string& mount_type,
                        FoundVolume& found) {
  FileSystemProbe probe = ProbeFileSystemWindow(window);
  found.volume.fs_name = probe.fs_name;
  found.volume.fs_label = probe.fs_label;
  found.recognised = probe.is_file_system;
  if (found.volume.fs_name.empty() && !mount_type.empty()) {
    found.volume.fs_name = FileSystemNameOfMountType(mount_type);
  }
}

// Partition entries for a block disk: its table through libblkid, else what sysfs shows.
std::vector<PartitionEntry> BlockDiskPartitions(const BlockDisk& disk) {
  std::vector<PartitionEntry> entries = ReadPartitionTable(disk.device_path, disk.sector_size);
  if (!entries.empty())
    return entries;
  for (const BlockPartition& partition : disk.partitions) {
    PartitionEntry entry;
    entry.number = partition.number;
    entry.start_bytes = partition.start_bytes;
    entry.length_bytes = partition.length_bytes;
    entry.type = 1;  // sysfs does not tell the type; any non-zero value marks a partition
    entries.push_back(entry);
  }
  return entries;
}

bool IsContainer(const std::vector<PartitionEntry>& entries, int number) {
  return std::any_of(entries.begin(), entries.end(), [&](const PartitionEntry& entry) {
    return entry.number == number && entry.is_container;
  });
}

void AddBlockDisk(const BlockDisk& disk, int number, const std::vector<MountEntry>& mounts,
                  SystemLayout& layout, std::vector<FoundVolume>& found_volumes) {
  DiskDescription description;
  description.number = number;
  description.device_path = disk.device_path;
  description.size_bytes = disk.size_bytes;
  description.sector_size = disk.sector_size;
  description.partitions = BlockDiskPartitions(disk);
  layout.disks.push_back(description);

  auto describe = [&](const std::string& path, const std::string& device_number, uint64_t start,
                      uint64_t length) {
    FoundVolume found;
    found.volume.device_path = path;
    found.volume.drive_type = disk.drive_type;
    found.volume.disk_number = number;
    found.volume.extent_start = start;
    found.volume.extent_length = length;
    std::string mount_type;
    AddMountPoints(mounts, device_number, found.volume, &mount_type);
    DescribeFileSystem(DeviceWindow{path, 0, 0, 0}, mount_type, found);
    return found;
  };

  if (disk.partitions.empty()) {
    FoundVolume whole = describe(disk.device_path, disk.device_number, 0, disk.size_bytes);
    if (!whole.volume.fs_name.empty() || !whole.volume.mount_points.empty()) {
      found_volumes.push_back(std::move(whole));
    }
    return;
  }
  for (const BlockPartition& partition : disk.partitions) {
    if (IsContainer(description.partitions, partition.number))
      continue;
    found_volumes.push_back(describe(partition.device_path, partition.device_number,
                                     partition.start_bytes, partition.length_bytes));
  }
}

void AddImageDisk(const AttachedImage& image, int number, SystemLayout& layout,
                  std::vector<FoundVolume>& found_volumes) {
  DiskDescription description;
  description.number = number;
  description.device_path = image.path;
  description.sector_size = image.sector_size;
  description.is_image = true;
  struct stat info {};
  if (stat(image.path.c_str(), &info) == 0)
    description.size_bytes = uint64_t(info.st_size);
  description.partitions = ReadPartitionTable(image.path, image.sector_size);
  layout.disks.push_back(description);

  auto add = [&](const std::string& path, uint64_t start, uint64_t length,
                 const FileSystemProbe& probe) {
    FoundVolume found;
    found.volume.device_path = path;
    found.volume.drive_type = kDriveTypeRemovable;
    found.volume.disk_number = number;
    found.volume.extent_start = start;
    found.volume.extent_length = length;
    found.volume.fs_name = probe.fs_name;
    found.volume.fs_label = probe.fs_label;
    found.recognised = probe.is_file_system;
    found_volumes.push_back(std::move(found));
  };

  bool has_volume_entries = false;
  for (const PartitionEntry& entry : description.partitions) {
    if (entry.is_container || entry.start_bytes >= description.size_bytes)
      continue;
    has_volume_entries = true;
    uint64_t length = std::min(entry.length_bytes, description.size_bytes - entry.start_bytes);
    DeviceWindow window{image.path, entry.start_bytes, length, image.sector_size};
    add(image.path + "#p" + std::to_string(entry.number), entry.start_bytes, length,
        ProbeFileSystemWindow(window));
  }
  if (has_volume_entries)
    return;
  // Without a partition table the whole file is one volume, also when no file system is known
  // there (a raw dump of a card whose file system is gone): the sweeps can still scan it.
  // A file that went away since it was attached has nothing to scan.
  if (description.size_bytes == 0)
    return;
  FileSystemProbe whole = ProbeFileSystemWindow(DeviceWindow{image.path, 0, 0, image.sector_size});
  add(image.path, 0, description.size_bytes, whole);
}

// Letters for the volumes that have a recognised file system or a mount.
void AssignVolumeLetters(std::vector<FoundVolume>& found_volumes) {
  std::map<std::string, char> previous;
  for (const auto& [letter, path] : LetterTable())
    previous[path] = letter;
  std::vector<LetterCandidate> candidates;
  std::vector<size_t> positions;
  for (size_t i = 0; i < found_volumes.size(); ++i) {
    const VolumeDescription& volume = found_volumes[i].volume;
    if (!found_volumes[i].recognised && volume.mount_points.empty())
      continue;
    candidates.push_back({volume.device_path, volume.drive_type == kDriveTypeFloppy});
    positions.push_back(i);
  }
  std::vector<char> letters = AssignLetters(candidates, previous);
  std::map<char, std::string> letter_table;
  std::map<char, std::string> mount_table;
  for (size_t i = 0; i < positions.size(); ++i) {
    if (letters[i] == 0)
      continue;
    VolumeDescription& volume = found_volumes[positions[i]].volume;
    volume.letter = letters[i];
    letter_table[letters[i]] = volume.device_path;
    if (!volume.mount_points.empty())
      mount_table[letters[i]] = volume.mount_points.front();
  }
  SetLetterTable(letter_table);
  std::lock_guard lock(mount_table_mutex);
  mount_point_of_letter = mount_table;
}

}  // namespace

void SetIncludeMachineDevices(bool include) {
  include_machine_devices = include;
}

SystemLayout EnumerateSystem() {
  std::lock_guard lock(enumeration_mutex);
  SystemLayout layout;
  std::vector<FoundVolume> found_volumes;
  int next_number = 0;
  if (include_machine_devices) {
    std::vector<MountEntry> mounts = ReadMountInfo();
    for (const BlockDisk& disk : ReadBlockDisks()) {
      AddBlockDisk(disk, next_number++, mounts, layout, found_volumes);
    }
  }
  for (const AttachedImage& image : AttachedImageList()) {
    AddImageDisk(image, next_number++, layout, found_volumes);
  }

  std::map<int, std::string> disk_table;
  for (const DiskDescription& disk : layout.disks)
    disk_table[disk.number] = disk.device_path;
  SetDiskTable(disk_table);
  AssignVolumeLetters(found_volumes);

  for (FoundVolume& found : found_volumes) {
    found.volume.free_space = VolumeFreeSpace(found.volume);
  }
  // Lettered volumes first in letter order, then the others in the order they were found.
  std::stable_sort(found_volumes.begin(), found_volumes.end(),
                   [](const FoundVolume& a, const FoundVolume& b) {
                     char la = a.volume.letter;
                     char lb = b.volume.letter;
                     if ((la != 0) != (lb != 0))
                       return la != 0;
                     return la != 0 && la < lb;
                   });
  for (FoundVolume& found : found_volumes)
    layout.volumes.push_back(std::move(found.volume));
  return layout;
}

std::string MountPointOfLetter(char letter) {
  char lower = (letter >= 'A' && letter <= 'Z') ? static_cast<char>(letter - 'A' + 'a') : letter;
  std::lock_guard lock(mount_table_mutex);
  auto found = mount_point_of_letter.find(lower);
  return found == mount_point_of_letter.end() ? std::string() : found->second;
}

}  // namespace kestory::platform

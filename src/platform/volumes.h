// This machine's disks and volumes, and the disk images attached to the program, as the drive list
// needs them: drive letters, drive types, free-space figures, file-system names, disk extents,
// mount points, disk sizes and partition tables.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestory::platform {

// Drive types as the drive list stores them in MediaKind.
constexpr int32_t kDriveTypeFloppy = 0;     // floppy-class removable (/dev/fd*)
constexpr int32_t kDriveTypeRemovable = 2;  // removable media, USB disks, attached images
constexpr int32_t kDriveTypeFixed = 3;      // everything else

// One entry of a disk's partition table (MBR primary/logical or GPT).
struct PartitionEntry {
  int number = 0;            // libblkid's partition number (1-based; logical MBR partitions from 5)
  uint64_t start_bytes = 0;  // offset on the disk
  uint64_t length_bytes = 0;
  uint32_t type = 0;          // MBR type byte; for GPT a non-zero marker (1)
  bool is_container = false;  // an MBR extended partition (holds logical partitions)
};

// One disk: a block device of the machine ("/dev/sda") or an attached image file.
struct DiskDescription {
  int number = 0;           // "\\.\PhysicalDriveN" number
  std::string device_path;  // "/dev/sda" or the image file's path
  uint64_t size_bytes = 0;
  uint32_t sector_size = 512;
  bool is_image = false;
  std::vector<PartitionEntry> partitions;  // empty for a disk without a partition table
};

// Free-space figures of a volume, as the system's free-space call reports them.
struct FreeSpaceFigures {
  uint32_t sectors_per_cluster = 0;
  uint32_t bytes_per_sector = 0;
  uint64_t free_clusters = 0;
  uint64_t total_clusters = 0;
};

// One volume: a partition, a whole-disk file system, or a volume of an attached image.
struct VolumeDescription {
  std::string device_path;  // "/dev/sdb1", "/x/disk.img#p1", "/x/fat.img"
  char letter = 0;          // lower-case drive letter, 0 when the volume has none
  int32_t drive_type = kDriveTypeFixed;
  int disk_number = -1;       // -1 when the volume lies on no known disk
  uint64_t extent_start = 0;  // byte offset on that disk
  uint64_t extent_length = 0;
  std::string fs_name;  // "FAT12", "FAT16", "FAT32", "NTFS", "exFAT" or libblkid's type
  std::string fs_label;
  std::vector<std::string> mount_points;
  // The free-space figures (VolumeFreeSpace); empty only when nothing at all is known of the
  // volume (not mounted and no size). Free equals total when the free count is unknown.
  std::optional<FreeSpaceFigures> free_space;
};

struct SystemLayout {
  std::vector<VolumeDescription> volumes;  // lettered first in letter order, then the others
  std::vector<DiskDescription> disks;      // by number
};

// Enumerates the block devices of this machine (sysfs, /proc/self/mountinfo, statvfs, libblkid)
// and the attached images. Assigns letters: A and B to floppy-class devices, C..Z to the rest in
// enumeration order (block devices by name, then attached images); a volume that was present at
// the previous enumeration keeps its letter. Never fails: what cannot be read is left out.
SystemLayout EnumerateSystem();

// Attaches an image file as a disk. sector_size 0 means 512. Returns false when the file cannot be
// read (LastOsError tells why: a folder is EISDIR, an empty file ENODATA, a file that is neither a
// regular file nor a block device ENODEV). Attaching the same file twice keeps one disk.
bool AttachImage(const std::string& path, uint32_t sector_size = 0);
void DetachAllImages();
// Why a file cannot serve as a disk image (an errno value as AttachImage reports it), 0 when it
// can: it must be a regular file or a block device that opens for reading and yields a byte.
int ImageFileProblem(const std::string& path);
// Detaches one image file, named as attached or by any path of the same file. Nothing happens
// when it is not attached.
void DetachImage(const std::string& path);
std::vector<std::string> AttachedImages();
// When false, EnumerateSystem lists only attached images (tests and `--image` runs use this).
void SetIncludeMachineDevices(bool include);

// Reads the partition table of a disk or image through libblkid. Empty when there is none.
std::vector<PartitionEntry> ReadPartitionTable(const std::string& device_path,
                                               uint32_t sector_size = 512);

// Probes a volume's file system: name as above, label. Empty name when unknown.
struct FileSystemProbe {
  std::string fs_name;
  std::string fs_label;
  bool is_file_system = false;  // a mountable file system (not swap, RAID, LVM or encryption)
};
FileSystemProbe ProbeFileSystem(const std::string& device_name);

// Free-space figures of a volume: statvfs when mounted; for an unmounted FAT or NTFS volume the
// free-cluster count read from the volume itself (FSInfo or the FAT, $Bitmap); else free = total.
std::optional<FreeSpaceFigures> VolumeFreeSpace(const VolumeDescription& volume);

// The letter table of the last enumeration: letter -> volume device path ("" when unused).
std::string VolumePathOfLetter(char letter);
// The mount point of a lettered volume, "" when it is not mounted.
std::string MountPointOfLetter(char letter);

}  // namespace kestory::platform

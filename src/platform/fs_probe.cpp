/*
 * Turns a device name into a byte window of a file or device, then asks libblkid's superblock
 * prober what file system lies there. ProbeFileSystem resolves the name through Resolve, which
 * follows drive-letter and physical-drive names to other names, and image-partition names to an
 * offset and length inside the image file. It then probes that window through a file descriptor.
 * When no readable path comes out, the bytes are read through OpenDevice into an anonymous memory
 * file of at most 64 MiB and probed there instead.
 */
#include "platform/fs_probe.h"

#include <blkid/blkid.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/device.h"
#include "platform/device_table.h"

namespace kestory::platform {
namespace {

constexpr char kLetterPrefix[] = "\\\\.\\";
constexpr char kPhysicalDrivePrefix[] = "\\\\.\\PhysicalDrive";
// Device names may point at each other ("\\.\C:" -> "img#p1"); a few steps are enough.
constexpr int kMaxResolveDepth = 4;
// Sources without a file behind them (memory devices) are copied for probing up to this size.
constexpr uint64_t kMaxCopiedProbeBytes = 64ull << 20;
constexpr size_t kCopyChunk = 1 << 20;

// compare clamps the count to the text, so a text shorter than the prefix compares unequal rather
// than throwing.
bool StartsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// Trailing NUL bytes are dropped so the value compares equal to plain strings such as
// "filesystem"; a missing tag gives an empty string.
std::string BlkidValue(blkid_probe probe, const char* name) {
  const char* data = nullptr;
  size_t length = 0;
  if (blkid_probe_lookup_value(probe, name, &data, &length) != 0 || data == nullptr)
    return {};
  std::string value(data, length);
  while (!value.empty() && value.back() == '\0')
    value.pop_back();
  return value;
}

// A length of 0 lets libblkid read to the end of the descriptor. Partition probing is off, so only
// superblock signatures are looked for. Any failure leaves the result empty.
FileSystemProbe ProbeDescriptor(int fd, uint64_t offset, uint64_t length, uint32_t sector_size) {
  FileSystemProbe result;
  blkid_probe probe = blkid_new_probe();
  if (probe == nullptr)
    return result;
  if (blkid_probe_set_device(probe, fd, static_cast<blkid_loff_t>(offset),
                             static_cast<blkid_loff_t>(length)) == 0) {
    // Sizes below 512, including 0 for "the device's own", leave libblkid's default in place.
    if (sector_size >= 512)
      blkid_probe_set_sectorsize(probe, sector_size);
    blkid_probe_enable_partitions(probe, 0);
    blkid_probe_enable_superblocks(probe, 1);
    blkid_probe_set_superblocks_flags(
        probe, BLKID_SUBLKS_TYPE | BLKID_SUBLKS_LABEL | BLKID_SUBLKS_VERSION | BLKID_SUBLKS_USAGE);
    int outcome = blkid_do_safeprobe(probe);
    if (outcome == -2) {
      // Several signatures: take the prober's first answer, as a mount would try it first.
      blkid_reset_probe(probe);
      outcome = blkid_do_probe(probe);
    }
    if (outcome == 0) {
      result.fs_name = FileSystemNameOf(BlkidValue(probe, "TYPE"), BlkidValue(probe, "VERSION"));
      result.fs_label = BlkidValue(probe, "LABEL");
      // A signature whose USAGE is not "filesystem" keeps its name but is not counted as a file
      // system.
      result.is_file_system = !result.fs_name.empty() && BlkidValue(probe, "USAGE") == "filesystem";
    }
  }
  blkid_free_probe(probe);
  return result;
}

// Copies a source that has no file behind it into an anonymous memory file and probes that.
FileSystemProbe ProbeByCopy(const std::string& name) {
  auto source = OpenDevice(name);
  if (!source || source->Size() == 0 || source->Size() > kMaxCopiedProbeBytes)
    return {};
  int fd = memfd_create("kestory-probe", MFD_CLOEXEC);
  if (fd < 0)
    return {};
  std::vector<uint8_t> chunk(kCopyChunk);
  uint64_t copied = 0;
  bool complete = true;
  // Short reads advance by what was read. A zero or failed read, or a short write, abandons the
  // copy, so a partial image is never probed.
  while (copied < source->Size()) {
    int64_t got = source->ReadAt(chunk.data(), chunk.size(), copied);
    if (got <= 0 ||
        pwrite(fd, chunk.data(), static_cast<size_t>(got), static_cast<off_t>(copied)) != got) {
      complete = false;
      break;
    }
    copied += static_cast<uint64_t>(got);
  }
  FileSystemProbe result;
  if (complete)
    result = ProbeDescriptor(fd, 0, copied, source->SectorSize());
  close(fd);
  return result;
}

// depth counts redirections; after four, the next step returns nullopt, so names that point at
// each other in a cycle cannot recurse forever.
std::optional<DeviceWindow> Resolve(const std::string& name, int depth) {
  if (depth > kMaxResolveDepth)
    return std::nullopt;
  if (StartsWith(name, kPhysicalDrivePrefix)) {
    std::string digits = name.substr(std::strlen(kPhysicalDrivePrefix));
    // One to five decimal digits keep std::stoi from throwing or overflowing; "PhysicalDrive" with
    // nothing after it, or "PhysicalDrive1a", is rejected.
    if (digits.empty() || digits.size() > 5 ||
        digits.find_first_not_of("0123456789") != std::string::npos) {
      return std::nullopt;
    }
    std::string disk = DiskPathOfNumber(std::stoi(digits));
    if (disk.empty())
      return std::nullopt;
    return Resolve(disk, depth + 1);
  }
  if (StartsWith(name, kLetterPrefix) && name.size() == std::strlen(kLetterPrefix) + 2 &&
      name.back() == ':') {
    std::string volume = VolumePathOfLetter(name[std::strlen(kLetterPrefix)]);
    if (volume.empty())
      return std::nullopt;
    return Resolve(volume, depth + 1);
  }
  std::string file;
  int number = 0;
  // The image-partition form is tried only when the name is not itself an existing path, so a real
  // file whose name looks like "FILE#pN" is used as it is.
  if (SplitImagePartitionName(name, &file, &number) && access(name.c_str(), F_OK) != 0) {
    struct stat info {};
    if (stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
      return std::nullopt;
    uint64_t file_size = static_cast<uint64_t>(info.st_size);
    uint32_t sector_size = AttachedImageSectorSize(file);
    if (sector_size == 0)
      sector_size = 512;
    // The first entry with the wanted number that is not marked as a container wins.
    for (const auto& entry : ReadPartitionTable(file, sector_size)) {
      if (entry.number != number || entry.is_container)
        continue;
      if (entry.start_bytes >= file_size)
        return std::nullopt;
      DeviceWindow window;
      window.path = file;
      window.offset = entry.start_bytes;
      // The window is clipped to the file: start 1 MiB, length 10 MiB in a 5 MiB file gives a 4
      // MiB window.
      window.length = std::min(entry.length_bytes, file_size - entry.start_bytes);
      window.sector_size = sector_size;
      return window;
    }
    return std::nullopt;
  }
  // A plain path is probed whole (length 0), with the sector size AttachedImageSectorSize reports
  // for it.
  DeviceWindow window;
  window.path = name;
  window.sector_size = AttachedImageSectorSize(name);
  return window;
}

}  // namespace

std::string FileSystemNameOf(const std::string& blkid_type, const std::string& blkid_version) {
  // "vfat" with VERSION "FAT32" gives "FAT32"; with no recognisable version it gives "FAT".
  if (blkid_type == "vfat" || blkid_type == "msdos") {
    for (const char* version : {"FAT12", "FAT16", "FAT32"}) {
      if (blkid_version.find(version) != std::string::npos)
        return version;
    }
    return "FAT";
  }
  if (blkid_type == "ntfs")
    return "NTFS";
  if (blkid_type == "exfat")
    return "exFAT";
  return blkid_type;
}

std::string FileSystemNameOfMountType(const std::string& mount_type) {
  if (mount_type == "vfat" || mount_type == "msdos")
    return "FAT";
  if (mount_type == "ntfs" || mount_type == "ntfs3")
    return "NTFS";
  if (mount_type == "exfat")
    return "exFAT";
  return mount_type;
}

std::optional<DeviceWindow> ResolveDeviceWindow(const std::string& name) {
  return Resolve(name, 0);
}

FileSystemProbe ProbeFileSystemWindow(const DeviceWindow& window) {
  int fd = open(window.path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // The errno of the failed open is kept through SetLastOsError before the empty result returns.
    SetLastOsError(errno);
    return {};
  }
  FileSystemProbe result = ProbeDescriptor(fd, window.offset, window.length, window.sector_size);
  close(fd);
  return result;
}

FileSystemProbe ProbeFileSystem(const std::string& device_name) {
  std::optional<DeviceWindow> window = ResolveDeviceWindow(device_name);
  if (window && access(window->path.c_str(), R_OK) == 0)
    return ProbeFileSystemWindow(*window);
  // The copy path opens the original name, not the resolved window, since resolution failed or
  // gave an unreadable path.
  return ProbeByCopy(device_name);
}

}  // namespace kestory::platform

// Free-space figures of a volume: the kernel's (statvfs) for a mounted volume, the volume's own
// structures for an unmounted FAT or NTFS volume, else the whole volume counted as free.
#include <sys/statvfs.h>

#include <algorithm>
#include <memory>

#include "platform/free_space.h"

namespace kestory::platform {
namespace {

constexpr uint32_t kUnknownSectorSize = 512;

bool IsFatName(const std::string& name) {
  return name.rfind("FAT", 0) == 0;
}
bool IsNtfsName(const std::string& name) {
  return name == "NTFS";
}

// statvfs of the first mount point that answers.
std::optional<struct statvfs> MountedFigures(const VolumeDescription& volume) {
  for (const std::string& mount_point : volume.mount_points) {
    struct statvfs figures {};
    if (statvfs(mount_point.c_str(), &figures) == 0 && figures.f_blocks > 0)
      return figures;
  }
  return std::nullopt;
}

// The cluster geometry of a FAT or NTFS volume, from its boot sector.
std::optional<FreeSpaceFigures> OwnGeometry(const VolumeDescription& volume) {
  if (!IsFatName(volume.fs_name) && !IsNtfsName(volume.fs_name))
    return std::nullopt;
  auto source = OpenDevice(volume.device_path);
  if (!source)
    return std::nullopt;
  return IsFatName(volume.fs_name) ? ReadFatGeometry(*source) : ReadNtfsGeometry(*source);
}

FreeSpaceFigures FromMounted(const VolumeDescription& volume, const struct statvfs& mounted) {
  uint64_t block_size = mounted.f_frsize != 0 ? mounted.f_frsize : mounted.f_bsize;
  uint64_t free_bytes = uint64_t{mounted.f_bavail} * block_size;
  if (std::optional<FreeSpaceFigures> geometry = OwnGeometry(volume)) {
    uint64_t cluster_bytes = uint64_t{geometry->bytes_per_sector} * geometry->sectors_per_cluster;
    geometry->free_clusters = std::min(free_bytes / cluster_bytes, geometry->total_clusters);
    return *geometry;
  }
  FreeSpaceFigures figures;
  if (block_size >= kUnknownSectorSize && block_size % kUnknownSectorSize == 0) {
    figures.bytes_per_sector = kUnknownSectorSize;
    figures.sectors_per_cluster = static_cast<uint32_t>(block_size / kUnknownSectorSize);
  } else {
    figures.bytes_per_sector = static_cast<uint32_t>(std::max<uint64_t>(block_size, 1));
    figures.sectors_per_cluster = 1;
  }
  figures.total_clusters = mounted.f_blocks;
  figures.free_clusters = std::min<uint64_t>(mounted.f_bavail, mounted.f_blocks);
  return figures;
}

}  // namespace

std::optional<FreeSpaceFigures> VolumeFreeSpace(const VolumeDescription& volume) {
  if (std::optional<struct statvfs> mounted = MountedFigures(volume)) {
    return FromMounted(volume, *mounted);
  }
  bool own_structures = IsFatName(volume.fs_name) || IsNtfsName(volume.fs_name);
  std::unique_ptr<ByteSource> source;
  if (own_structures || volume.extent_length == 0)
    source = OpenDevice(volume.device_path);
  if (source && own_structures) {
    std::optional<FreeSpaceFigures> own =
        IsFatName(volume.fs_name) ? ReadFatFreeSpace(*source) : ReadNtfsFreeSpace(*source);
    if (own)
      return own;
  }
  // Unknown: 512-byte clusters over the whole volume, all of them free.
  uint64_t length = volume.extent_length;
  if (length == 0 && source)
    length = source->Size();
  if (length < kUnknownSectorSize)
    return std::nullopt;
  FreeSpaceFigures figures;
  figures.bytes_per_sector = kUnknownSectorSize;
  figures.sectors_per_cluster = 1;
  figures.total_clusters = length / kUnknownSectorSize;
  figures.free_clusters = figures.total_clusters;
  return figures;
}

}  // namespace kestory::platform

// Where an old volume's own structures say its records lie, so that the sweep's tuning never jumps
// over them: the MFT and its mirror named by every NTFS boot sector or backup found, the MFT's
// extents named by its own "$MFT" record, the root directory of every FAT boot sector found, and
// the directories that FAT directory slots point to.
#pragma once

#include <cstdint>
#include <map>
#include <span>

#include "platform/device.h"

namespace kestory {

struct SweepGeometry;

// Sector stretches of the swept area (sectors counted from the area's start), merged.
class RecordZones {
 public:
  explicit RecordZones(int64_t total_sectors) : total_(total_sectors) {}

  // Adds sectors first .. first + count - 1, cut to the area; nothing when that leaves none.
  void Add(int64_t first, int64_t count);
  // The first zone sector at or after from; the area's sector total when there is none.
  int64_t NextZoneSector(int64_t from) const;
  // True when a zone holds any of sectors first .. first + count - 1.
  bool Touches(int64_t first, int64_t count) const;
  // The zones, first sector to end sector (one past the last).
  const std::map<int64_t, int64_t>& Stretches() const { return zones_; }

  // A hostile volume cannot make the list grow without bound.
  static constexpr size_t kMostZones = 1 << 20;

 private:
  int64_t total_;
  std::map<int64_t, int64_t> zones_;
};

// Reads the boot sectors a volume in the area may have left: at the area's start, the FAT32
// backup at sector 6 and the NTFS backup in the area's last sector, each also one track (0x7E00
// bytes) later and earlier. Adds the MFT and $MFTMirr of every NTFS boot sector and the root
// directory of every FAT boot sector among them. area_bytes: the area's length from base_offset.
void AddBootRecordZones(platform::ByteSource& source, int64_t base_offset, int64_t area_bytes,
                        uint32_t sector_bytes, RecordZones& zones);

// Boot sectors inside a chunk of the sweep (every sector ending in the 0xAA55 signature that is
// an NTFS or FAT boot sector): a volume that begins inside the area, such as the second of two
// whose partition table is gone. Adds its MFT and $MFTMirr, or its FAT root directory, to zones,
// as for the boot sectors at the area's start.
void NoteChunkBootSectors(std::span<const uint8_t> bytes, int64_t chunk_sector,
                          uint32_t sector_bytes, RecordZones& zones);

// The first sector at or after `from` (counted from the area's start, whose own first sector is
// `area_first_sector` on the device) where a partition usually begins: a 1 MiB boundary, or on
// 512-byte sectors a cylinder boundary of the old 255-head, 63-sector layout or the track after
// it. A jump stops there, so that the boot sector of a volume whose table entry is gone is read.
int64_t NextVolumeBoundary(int64_t from, int64_t area_first_sector, uint32_t sector_bytes);

// What a chunk of the sweep holds of records. With ntfs: an NTFS file record ("FILE" at a
// 512-byte boundary) makes it a record chunk, and the record of the MFT itself adds the MFT's
// extents to zones. With fat: a directory's start ("." then "..") or a subdirectory slot makes it
// a record chunk, and the clusters they name (the parent, the subdirectory) are added to zones
// when a FAT boot sector gave the cluster geometry (cluster 2 at sector fat_data_start).
// True when the chunk holds any of them.
bool NoteChunkRecords(std::span<const uint8_t> bytes, int64_t chunk_sector,
                      const SweepGeometry& geometry, int64_t fat_data_start, bool ntfs, bool fat,
                      RecordZones& zones);

// Directories of an old FAT volume whose next cluster the sweep has not met. A directory cluster
// whose last slot is in use goes on in another cluster, which a zeroed or lost table no longer
// names; a cluster that begins with a directory entry other than "." is such a next cluster. While
// any directory is open at the sweep's end, what the tuning jumped over may hold the rest of it.
// Clusters are known only when a FAT boot sector gave the geometry (cluster 2 at fat_data_start).
class OpenFatDirectories {
 public:
  void Note(std::span<const uint8_t> bytes, int64_t chunk_sector, const SweepGeometry& geometry,
            int64_t fat_data_start);
  bool AnyOpen() const { return open_ > 0; }

 private:
  // Clusters that promise a next one, less the next clusters met (in any order).
  int64_t open_ = 0;
};

}  // namespace kestory

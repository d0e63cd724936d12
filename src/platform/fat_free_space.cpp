// FAT12/16/32 geometry and free clusters read from the boot sector, FSInfo and the first FAT.
#include <algorithm>
#include <vector>

#include "platform/free_space.h"
#include "platform/little_endian.h"

namespace kestory::platform {
namespace {

// Boot sector (BIOS parameter block) fields.
constexpr size_t kBytesPerSectorOffset = 0x0B;
constexpr size_t kSectorsPerClusterOffset = 0x0D;
constexpr size_t kReservedSectorsOffset = 0x0E;
constexpr size_t kFatCountOffset = 0x10;
constexpr size_t kRootEntriesOffset = 0x11;
constexpr size_t kTotalSectors16Offset = 0x13;
constexpr size_t kFatSectors16Offset = 0x16;
constexpr size_t kTotalSectors32Offset = 0x20;
constexpr size_t kFatSectors32Offset = 0x24;
// The FAT32 extended boot sector field holding the sector number of FSInfo within the reserved
// area.
constexpr size_t kFsInfoSectorOffset = 0x30;
// Only the first 512 bytes are read, whatever the volume's sector size, since every field used
// here lies within them.
constexpr size_t kBootSectorSize = 512;

// FSInfo sector (FAT32).
constexpr size_t kFsInfoLeadSignatureOffset = 0;
constexpr size_t kFsInfoStructSignatureOffset = 484;
constexpr size_t kFsInfoFreeCountOffset = 488;
// The two signatures an FSInfo sector must carry for its free count to be used.
constexpr uint32_t kFsInfoLeadSignature = 0x41615252;
constexpr uint32_t kFsInfoStructSignature = 0x61417272;
// A free count of all ones means the count was never computed.
constexpr uint32_t kFsInfoUnknownCount = 0xFFFFFFFF;

constexpr uint32_t kDirectoryEntrySize = 32;
// Data clusters are numbered from 2; entries 0 and 1 of a table are reserved.
constexpr uint64_t kFirstDataCluster = 2;
// The published limits: fewer than 4085 clusters is FAT12, fewer than 65525 FAT16.
constexpr uint64_t kMaxFat12Clusters = 4084;
// The top four bits of a FAT32 entry are reserved and ignored when testing whether an entry is
// free.
constexpr uint32_t kFat32EntryMask = 0x0FFFFFFF;
// A boot sector claiming more copies than this fails the layout check.
constexpr uint32_t kMaxFatCopies = 4;
constexpr size_t kTableChunk = 1 << 20;  // FAT16/32 tables are read in pieces of this size

// The geometry both counts need; cluster_count is the number of data clusters that the table can
// also describe.
struct FatLayout {
  uint32_t bytes_per_sector = 0;
  uint32_t sectors_per_cluster = 0;
  uint32_t reserved_sectors = 0;
  uint32_t fat_sectors = 0;
  uint32_t fsinfo_sector = 0;
  uint64_t cluster_count = 0;
  int entry_bits = 0;  // 12, 16 or 32
};

bool IsPowerOfTwo(uint32_t value) {
  return value != 0 && (value & (value - 1)) == 0;
}

// A short read and an error both count as failure.
bool ReadExactly(ByteSource& volume, std::vector<uint8_t>& buffer, uint64_t offset) {
  return volume.ReadAt(buffer.data(), buffer.size(), offset) == static_cast<int64_t>(buffer.size());
}

std::optional<FatLayout> ReadFatLayout(ByteSource& volume) {
  std::vector<uint8_t> boot(kBootSectorSize);
  if (!ReadExactly(volume, boot, 0))
    return std::nullopt;
  FatLayout layout;
  layout.bytes_per_sector = ReadLe16(boot, kBytesPerSectorOffset);
  layout.sectors_per_cluster = ReadLe8(boot, kSectorsPerClusterOffset);
  layout.reserved_sectors = ReadLe16(boot, kReservedSectorsOffset);
  uint32_t fat_count = ReadLe8(boot, kFatCountOffset);
  uint32_t root_entries = ReadLe16(boot, kRootEntriesOffset);
  uint16_t fat_sectors16 = ReadLe16(boot, kFatSectors16Offset);
  // A zero 16-bit FAT size marks FAT32, whose size is in the 32-bit field; the same zero later
  // selects 32-bit entries.
  layout.fat_sectors = fat_sectors16 != 0 ? fat_sectors16 : ReadLe32(boot, kFatSectors32Offset);
  uint64_t total_sectors = ReadLe16(boot, kTotalSectors16Offset);
  if (total_sectors == 0)
    total_sectors = ReadLe32(boot, kTotalSectors32Offset);
  layout.fsinfo_sector = ReadLe16(boot, kFsInfoSectorOffset);

  // Rejects anything that is not a plausible FAT boot sector, so a volume with another file system
  // yields nullopt.
  if (layout.bytes_per_sector < 512 || layout.bytes_per_sector > 4096 ||
      !IsPowerOfTwo(layout.bytes_per_sector) || layout.sectors_per_cluster > 128 ||
      !IsPowerOfTwo(layout.sectors_per_cluster) || layout.reserved_sectors == 0 || fat_count == 0 ||
      fat_count > kMaxFatCopies || layout.fat_sectors == 0) {
    return std::nullopt;
  }
  // The fixed root directory of FAT12/16 takes whole sectors: 224 entries of 32 bytes at 512 bytes
  // per sector round up to 14. FAT32 has 0 root entries here.
  uint64_t root_sectors =
      (uint64_t{root_entries} * kDirectoryEntrySize + layout.bytes_per_sector - 1) /
      layout.bytes_per_sector;
  // First data sector = reserved + copies × FAT size + root sectors; on a 1.44 MB floppy that is 1
  // + 2 × 9 + 14 = 33.
  uint64_t data_start =
      layout.reserved_sectors + uint64_t{fat_count} * layout.fat_sectors + root_sectors;
  if (total_sectors <= data_start)
    return std::nullopt;
  // Sectors left over after the last whole cluster are dropped; the floppy's 2880 sectors give
  // (2880 − 33) / 1 = 2847 clusters.
  layout.cluster_count = (total_sectors - data_start) / layout.sectors_per_cluster;
  if (layout.cluster_count == 0)
    return std::nullopt;
  if (fat_sectors16 == 0) {
    layout.entry_bits = 32;
  } else {
    // In the floppy example, 2847 clusters is at most 4084, so entries are 12 bits.
    layout.entry_bits = layout.cluster_count <= kMaxFat12Clusters ? 12 : 16;
  }
  // Clusters the table has no entry for cannot be allocated: they do not count.
  uint64_t table_entries =
      uint64_t{layout.fat_sectors} * layout.bytes_per_sector * 8 / layout.entry_bits;
  // A table too small for even the two reserved entries is rejected. Otherwise the count is capped
  // by the entries after them: a 9-sector FAT12 table holds 9 × 512 × 8 / 12 = 3072 entries, so at
  // most 3070 clusters.
  if (table_entries <= kFirstDataCluster)
    return std::nullopt;
  layout.cluster_count = std::min(layout.cluster_count, table_entries - kFirstDataCluster);
  return layout;
}

// Only ReadFatFreeSpace fills free_clusters.
FreeSpaceFigures FiguresOf(const FatLayout& layout) {
  FreeSpaceFigures figures;
  figures.bytes_per_sector = layout.bytes_per_sector;
  figures.sectors_per_cluster = layout.sectors_per_cluster;
  figures.total_clusters = layout.cluster_count;
  return figures;
}

// The FSInfo free count of a FAT32 volume, when its signatures hold and the count is plausible.
std::optional<uint64_t> FsInfoFreeCount(ByteSource& volume, const FatLayout& layout) {
  // Only FAT32 has an FSInfo sector, and it must lie inside the reserved area.
  if (layout.entry_bits != 32 || layout.fsinfo_sector == 0 ||
      layout.fsinfo_sector >= layout.reserved_sectors) {
    return std::nullopt;
  }
  std::vector<uint8_t> sector(layout.bytes_per_sector);
  if (!ReadExactly(volume, sector, uint64_t{layout.fsinfo_sector} * layout.bytes_per_sector)) {
    return std::nullopt;
  }
  if (ReadLe32(sector, kFsInfoLeadSignatureOffset) != kFsInfoLeadSignature ||
      ReadLe32(sector, kFsInfoStructSignatureOffset) != kFsInfoStructSignature) {
    return std::nullopt;
  }
  uint32_t free_count = ReadLe32(sector, kFsInfoFreeCountOffset);
  // A count above the cluster total is not used; the caller then scans the table instead.
  if (free_count == kFsInfoUnknownCount || free_count > layout.cluster_count)
    return std::nullopt;
  return free_count;
}

// Counts the zero entries for clusters 2 .. cluster_count + 1 of the first allocation table.
std::optional<uint64_t> CountFreeEntries(ByteSource& volume, const FatLayout& layout) {
  // The first FAT starts right after the reserved sectors; the other copies are not read.
  uint64_t table_start = uint64_t{layout.reserved_sectors} * layout.bytes_per_sector;
  uint64_t last_entry = kFirstDataCluster + layout.cluster_count;  // one past the last
  uint64_t free_count = 0;
  if (layout.entry_bits == 12) {
    // At most 4086 entries of 1.5 bytes: read the whole table part at once.
    std::vector<uint8_t> table((last_entry * 3 + 1) / 2);
    if (!ReadExactly(volume, table, table_start))
      return std::nullopt;
    for (uint64_t n = kFirstDataCluster; n < last_entry; ++n) {
      uint16_t pair = ReadLe16(table, static_cast<size_t>(n * 3 / 2));
      // Odd entries use the high 12 bits of their pair and even entries the low 12; entry 3, for
      // example, is bytes 4 and 5 shifted right by 4.
      uint16_t value = (n & 1) != 0 ? pair >> 4 : pair & 0x0FFF;
      if (value == 0)
        ++free_count;
    }
    return free_count;
  }
  const uint64_t entry_bytes = static_cast<uint64_t>(layout.entry_bits / 8);
  std::vector<uint8_t> chunk;
  for (uint64_t first = kFirstDataCluster; first < last_entry;) {
    // At most 1 MiB per read, which is 524288 FAT16 or 262144 FAT32 entries; the last chunk holds
    // the remainder.
    uint64_t count = std::min<uint64_t>(kTableChunk / entry_bytes, last_entry - first);
    chunk.resize(static_cast<size_t>(count * entry_bytes));
    // Reading starts at the entry for cluster 2, skipping the two reserved entries.
    if (!ReadExactly(volume, chunk, table_start + first * entry_bytes))
      return std::nullopt;
    for (uint64_t i = 0; i < count; ++i) {
      uint32_t value = entry_bytes == 2
                           ? ReadLe16(chunk, static_cast<size_t>(i * 2))
                           : ReadLe32(chunk, static_cast<size_t>(i * 4)) & kFat32EntryMask;
      if (value == 0)
        ++free_count;
    }
    first += count;
  }
  return free_count;
}

}  // namespace

// Geometry only: the boot sector is read, but not FSInfo or the table.
std::optional<FreeSpaceFigures> ReadFatGeometry(ByteSource& volume) {
  std::optional<FatLayout> layout = ReadFatLayout(volume);
  if (!layout)
    return std::nullopt;
  return FiguresOf(*layout);
}

// Prefers the FAT32 FSInfo count and falls back to scanning the table. If both fail, free_clusters
// is set to total_clusters.
std::optional<FreeSpaceFigures> ReadFatFreeSpace(ByteSource& volume) {
  std::optional<FatLayout> layout = ReadFatLayout(volume);
  if (!layout)
    return std::nullopt;
  FreeSpaceFigures figures = FiguresOf(*layout);
  std::optional<uint64_t> free_count = FsInfoFreeCount(volume, *layout);
  if (!free_count)
    free_count = CountFreeEntries(volume, *layout);
  figures.free_clusters = free_count.value_or(figures.total_clusters);
  return figures;
}

}  // namespace kestory::platform

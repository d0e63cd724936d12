// Small FAT12/16/32 volumes built in memory for the FAT engine's tests: a boot sector, two (or
// one) allocation tables, a fixed root directory on FAT12/16, directory entries (short and long
// names) and file data at chosen clusters. 512-byte sectors throughout.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestory::testing {

inline void PutLe(std::vector<uint8_t>& bytes, size_t offset, uint64_t value, size_t width) {
  for (size_t i = 0; i < width; ++i)
    bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

using FatEntryBytes = std::array<uint8_t, 32>;

// 2020-01-15 as a FAT date; hours/minutes/2-second steps as a FAT time.
constexpr uint16_t FatDate(int year, int month, int day) {
  return static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}
constexpr uint16_t FatTime(int hours, int minutes, int seconds) {
  return static_cast<uint16_t>((hours << 11) | (minutes << 5) | (seconds / 2));
}

struct ShortEntryFields {
  std::string base;       // raw OEM bytes, padded to 8 with blanks
  std::string extension;  // padded to 3
  uint8_t attributes = 0x20;
  uint32_t cluster = 0;
  uint32_t size = 0;
  uint16_t created_date = FatDate(2020, 1, 15);
  uint16_t created_time = FatTime(10, 0, 0);
  uint8_t created_fine = 0;
  uint16_t modified_date = FatDate(2020, 1, 16);
  uint16_t modified_time = FatTime(11, 30, 4);
};

inline FatEntryBytes ShortEntry(const ShortEntryFields& fields) {
  std::vector<uint8_t> entry(32, ' ');
  std::fill(entry.begin() + 11, entry.end(), 0);
  std::copy(fields.base.begin(), fields.base.begin() + std::min<size_t>(8, fields.base.size()),
            entry.begin());
  std::copy(fields.extension.begin(),
            fields.extension.begin() + std::min<size_t>(3, fields.extension.size()),
            entry.begin() + 8);
  entry[11] = fields.attributes;
  entry[13] = fields.created_fine;
  PutLe(entry, 14, fields.created_time, 2);
  PutLe(entry, 16, fields.created_date, 2);
  PutLe(entry, 20, fields.cluster >> 16, 2);
  PutLe(entry, 22, fields.modified_time, 2);
  PutLe(entry, 24, fields.modified_date, 2);
  PutLe(entry, 26, fields.cluster & 0xFFFF, 2);
  PutLe(entry, 28, fields.size, 4);
  FatEntryBytes out{};
  std::copy(entry.begin(), entry.end(), out.begin());
  return out;
}

// The long-name entries of a name, in on-disk order (last part first), 13 units each; the unit
// after the name is 0 and the rest 0xFFFF. first_byte replaces the sequence byte of each (0xE5
// for a deleted set) when not 0.
inline std::vector<FatEntryBytes> LongNameEntries(const std::u16string& name,
                                                  uint8_t first_byte = 0) {
  static constexpr size_t kOffsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
  const size_t parts = (name.size() + 12) / 13;
  std::vector<FatEntryBytes> entries;
  for (size_t part = parts; part > 0; --part) {
    std::vector<uint8_t> entry(32, 0);
    entry[0] = static_cast<uint8_t>(part | (part == parts ? 0x40 : 0));
    if (first_byte != 0)
      entry[0] = first_byte;
    entry[11] = 0x0F;
    for (size_t i = 0; i < 13; ++i) {
      const size_t at = (part - 1) * 13 + i;
      uint16_t unit = 0xFFFF;
      if (at < name.size())
        unit = name[at];
      else if (at == name.size())
        unit = 0;
      PutLe(entry, kOffsets[i], unit, 2);
    }
    FatEntryBytes out{};
    std::copy(entry.begin(), entry.end(), out.begin());
    entries.push_back(out);
  }
  return entries;
}

// A volume of `clusters` data clusters after the boot sector, the tables and (FAT12/16) a root of
// 16 entries. width 12 or 16 builds a FAT12/16 layout, 32 a FAT32 one with its root at cluster 2.
class FatImageBuilder {
 public:
  static constexpr uint32_t kSectorBytes = 512;
  static constexpr uint32_t kRootEntries = 16;

  FatImageBuilder(int width, int64_t clusters, uint32_t sectors_per_cluster = 1,
                  uint32_t tables = 2)
      : width_(width), clusters_(clusters), spc_(sectors_per_cluster), tables_(tables) {
    const int64_t table_bytes = (clusters + 2) * width / 8 + 2;
    sectors_per_table_ = static_cast<uint32_t>((table_bytes + kSectorBytes - 1) / kSectorBytes);
    root_entries_ = width == 32 ? 0 : kRootEntries;
    const int64_t root_sectors = int64_t{root_entries_} * 32 / kSectorBytes;
    data_start_sector_ = 1 + int64_t{tables_} * sectors_per_table_ + root_sectors;
    total_sectors_ = data_start_sector_ + clusters * spc_;
    bytes.assign(static_cast<size_t>(total_sectors_ * kSectorBytes), 0);

    std::vector<uint8_t>& boot = bytes;
    boot[0] = 0xEB;
    PutLe(boot, 0x0B, kSectorBytes, 2);
    boot[0x0D] = static_cast<uint8_t>(spc_);
    PutLe(boot, 0x0E, 1, 2);
    boot[0x10] = static_cast<uint8_t>(tables_);
    PutLe(boot, 0x11, root_entries_, 2);
    boot[0x15] = 0xF8;
    if (width == 32) {
      PutLe(boot, 0x20, static_cast<uint64_t>(total_sectors_), 4);
      PutLe(boot, 0x24, sectors_per_table_, 4);
      PutLe(boot, 0x2C, 2, 4);
      boot[0x42] = 0x29;
    } else {
      if (total_sectors_ < 65536)
        PutLe(boot, 0x13, static_cast<uint64_t>(total_sectors_), 2);
      else
        PutLe(boot, 0x20, static_cast<uint64_t>(total_sectors_), 4);
      PutLe(boot, 0x16, sectors_per_table_, 2);
      boot[0x26] = 0x29;
    }
    PutLe(boot, 0x1FE, 0xAA55, 2);
    SetFat(0, 0xFFFFFF8);
    SetFat(1, 0xFFFFFFF);
    if (width == 32)
      SetFat(2, 0x0FFFFFFF);  // the root directory
  }

  int64_t ClusterBytes() const { return int64_t{spc_} * kSectorBytes; }
  int64_t ClusterOffset(int64_t n) const {
    return (data_start_sector_ + (n - 2) * spc_) * kSectorBytes;
  }
  int64_t TableOffset(uint32_t copy) const {
    return (1 + int64_t{copy} * sectors_per_table_) * kSectorBytes;
  }
  int64_t RootOffset() const { return (1 + int64_t{tables_} * sectors_per_table_) * kSectorBytes; }
  int64_t TotalBytes() const { return static_cast<int64_t>(bytes.size()); }

  // Writes value into the entry of cluster n in one copy (0, 1) or in every copy (-1).
  void SetFat(int64_t n, uint32_t value, int copy = -1) {
    for (uint32_t k = 0; k < tables_; ++k) {
      if (copy >= 0 && static_cast<uint32_t>(copy) != k)
        continue;
      const int64_t table = TableOffset(k);
      if (width_ == 12) {
        const size_t at = static_cast<size_t>(table + n * 3 / 2);
        uint16_t pair = static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
        if (n % 2 == 0)
          pair = static_cast<uint16_t>((pair & 0xF000) | (value & 0xFFF));
        else
          pair = static_cast<uint16_t>((pair & 0x000F) | ((value & 0xFFF) << 4));
        PutLe(bytes, at, pair, 2);
      } else {
        PutLe(bytes, static_cast<size_t>(table + n * width_ / 8),
              width_ == 16 ? (value & 0xFFFF) : value, static_cast<size_t>(width_ / 8));
      }
    }
  }
  // A chain over the given clusters, ending with an end-of-chain mark.
  void Chain(const std::vector<int64_t>& clusters) {
    for (size_t i = 0; i < clusters.size(); ++i)
      SetFat(clusters[i],
             i + 1 < clusters.size() ? static_cast<uint32_t>(clusters[i + 1]) : EndOfChain());
  }
  uint32_t EndOfChain() const { return width_ == 12 ? 0xFFF : width_ == 16 ? 0xFFFF : 0x0FFFFFFF; }

  // Puts entries at slot `index` of a directory (cluster 0 on FAT12/16: the fixed root).
  void PutEntries(int64_t directory_cluster, size_t index, const std::vector<FatEntryBytes>& list) {
    for (const FatEntryBytes& entry : list) {
      const int64_t offset = directory_cluster == 0
                                 ? RootOffset() + int64_t(index) * 32
                                 : ClusterOffset(directory_cluster) + int64_t(index) * 32;
      Put(offset, std::vector<uint8_t>(entry.begin(), entry.end()));
      ++index;
    }
  }
  // The "." and ".." entries of a directory.
  std::vector<FatEntryBytes> DotEntries(uint32_t self, uint32_t parent) const {
    return {ShortEntry({".", "", 0x10, self, 0}), ShortEntry({"..", "", 0x10, parent, 0})};
  }
  // Fills clusters first.. with a recognisable pattern for `size` bytes; returns the bytes.
  std::string FillData(int64_t first_cluster, int64_t size, char seed) {
    std::string data;
    for (int64_t i = 0; i < size; ++i)
      data.push_back(static_cast<char>(seed + (i / 7) % 23));
    Put(ClusterOffset(first_cluster), std::vector<uint8_t>(data.begin(), data.end()));
    return data;
  }
  void Put(int64_t offset, const std::vector<uint8_t>& data) {
    if (offset < 0 || static_cast<size_t>(offset) + data.size() > bytes.size())
      throw std::out_of_range("write past the test volume");
    std::copy(data.begin(), data.end(), bytes.begin() + offset);
  }
  std::string Image() const { return std::string(bytes.begin(), bytes.end()); }

  std::vector<uint8_t> bytes;

 private:
  int width_;
  int64_t clusters_;
  uint32_t spc_;
  uint32_t tables_;
  uint32_t sectors_per_table_ = 0;
  uint32_t root_entries_ = 0;
  int64_t data_start_sector_ = 0;
  int64_t total_sectors_ = 0;
};

}  // namespace kestory::testing

/*
 * Reads and writes the boot-sector fields named in the header, using the little-endian helpers.
 * The total sector count is the NTFS 64-bit total when it is not zero. Otherwise the FAT rules are
 * tried in a fixed order, and the first one that matches decides: type text, FAT12/16 signature,
 * FAT32 signature, then the floppy media byte. Writing the total does nothing when the span is too
 * short for its eight bytes.
 */
#include "disk/boot_sector.h"

#include <string_view>

#include "platform/little_endian.h"

namespace kestory {
namespace {

using platform::ReadLe16;
using platform::ReadLe32;
using platform::ReadLe64;
using platform::ReadLe8;

constexpr size_t kTypeTextLength = 8;
constexpr std::string_view kNtfsOemText = "NTFS";
// Bytes up to 0x80 stay plain counts even on NTFS; only 0x81 and above are decoded as a shift.
constexpr uint8_t kLargestPlainClusterByte = 0x80;
// 2^31 sectors is far beyond any cluster; larger shifts are damage.
constexpr int kLargestClusterShift = 31;
constexpr uint32_t kSmallestStatedSector = 512;
constexpr uint32_t kLargestStatedSector = 4096;
constexpr std::string_view kFat12TypeText = "FAT12";

bool IsExtendedBootSignature(uint8_t value) {
  return value == 0x28 || value == 0x29;
}

// The 8-character type text at 0x36 without its leading and trailing blanks.
std::string_view TrimmedTypeText(std::span<const uint8_t> boot) {
  // A span too short for all 8 characters gives an empty text, which matches no type.
  if (boot.size() < kBootFat16TypeText + kTypeTextLength)
    return {};
  std::string_view text(reinterpret_cast<const char*>(boot.data()) + kBootFat16TypeText,
                        kTypeTextLength);
  while (!text.empty() && text.front() == ' ')
    text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ')
    text.remove_suffix(1);
  return text;
}

}  // namespace

int64_t BootSectorTotalSectors(std::span<const uint8_t> boot) {
  auto ntfs_total = static_cast<int64_t>(ReadLe64(boot, kBootNtfsTotalSectors));
  if (ntfs_total != 0)
    return ntfs_total;

  // FAT12 returns the 16-bit total even when it is 0, without trying the 32-bit field.
  if (TrimmedTypeText(boot) == kFat12TypeText)
    return ReadLe16(boot, kBootTotalSectors16);
  if (IsExtendedBootSignature(ReadLe8(boot, kBootFat16Signature))) {
    uint16_t small_total = ReadLe16(boot, kBootTotalSectors16);
    if (small_total != 0)
      return small_total;
    return ReadLe32(boot, kBootTotalSectors32);
  }
  if (IsExtendedBootSignature(ReadLe8(boot, kBootFat32Signature))) {
    return ReadLe32(boot, kBootTotalSectors32);
  }
  if (ReadLe8(boot, kBootMediaByte) == kFloppyMediaByte) {
    // The cast keeps the product in 64 bits; for example, 18 sectors per track and 2 heads give 18
    // × 2 × 80 = 2880 sectors.
    return static_cast<int64_t>(ReadLe16(boot, kBootSectorsPerTrack)) * ReadLe16(boot, kBootHeads) *
           kFloppyCylinders;
  }
  return 0;
}

bool HasNtfsOemName(std::span<const uint8_t> boot) {
  if (boot.size() < kBootOemName + kNtfsOemText.size())
    return false;
  return std::string_view(reinterpret_cast<const char*>(boot.data()) + kBootOemName,
                          kNtfsOemText.size()) == kNtfsOemText;
}

int64_t SectorsPerClusterOf(std::span<const uint8_t> boot) {
  const uint8_t value = ReadLe8(boot, kBootSectorsPerCluster);
  if (value <= kLargestPlainClusterByte || !HasNtfsOemName(boot))
    return value;
  // For example, 0xF4 gives shift 12, which is 4096 sectors. Any byte below 0xE1 gives a shift
  // above 31, which returns 0.
  const int shift = 256 - value;
  return shift > kLargestClusterShift ? 0 : int64_t{1} << shift;
}

uint32_t StatedSectorSize(std::span<const uint8_t> boot) {
  if (ReadLe16(boot, kBootSignature) != kBootSignatureWord)
    return 0;
  const uint32_t size = ReadLe16(boot, kBootBytesPerSector);
  // Powers of two pass the bit test: 1024 passes, while 1536 fails because 0x600 & 0x5FF is 0x400.
  if (size < kSmallestStatedSector || size > kLargestStatedSector || (size & (size - 1)) != 0)
    return 0;
  return size;
}

void ClearNtfsTotal(std::span<uint8_t> boot) {
  StoreNtfsTotal(boot, 0);
}

void StoreNtfsTotal(std::span<uint8_t> boot, int64_t total) {
  if (boot.size() < kBootNtfsTotalSectors + sizeof(uint64_t))
    return;
  auto value = static_cast<uint64_t>(total);
  for (size_t i = 0; i < sizeof(uint64_t); ++i) {
    // Bytes are stored lowest first, so a total of 0x1234 stores 0x34 and then 0x12.
    boot[kBootNtfsTotalSectors + i] = static_cast<uint8_t>(value >> (8 * i));
  }
}

}  // namespace kestory

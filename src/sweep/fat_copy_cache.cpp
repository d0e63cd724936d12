#include "sweep/fat_copy_cache.h"

#include <algorithm>
#include <array>
#include <vector>

#include "disk/drive_info.h"
#include "platform/little_endian.h"
#include "sweep/sweep_device.h"

namespace kestory {

namespace {

// Each copy holds at most this many bytes of its table.
constexpr int64_t kMaxCopyBytes = 16'777'216;
// The tables are read in pieces of this size.
constexpr int64_t kReadPieceBytes = 1 << 20;
constexpr uint32_t kEntryBytes = 4;

std::array<std::vector<uint8_t>, 2> copies;

// Reads count bytes at position into bytes; false when any piece comes back short.
bool ReadWhole(std::vector<uint8_t>& bytes, int64_t position) {
  for (int64_t done = 0; done < static_cast<int64_t>(bytes.size());) {
    const int64_t piece = std::min(kReadPieceBytes, static_cast<int64_t>(bytes.size()) - done);
    if (ReadDeviceBytes(bytes.data() + done, static_cast<size_t>(piece), position + done) != piece)
      return false;
    done += piece;
  }
  return true;
}

}  // namespace

void LoadFatCopyCache(const DriveInfo& drive) {
  DropFatCopyCache();
  const SweepGeometry& geometry = drive.Sweep;
  const int64_t table_bytes = int64_t{geometry.FatSize} * geometry.SectorBytes;
  const int64_t bytes = std::min(table_bytes, kMaxCopyBytes);
  if (bytes <= 0)
    return;
  // A volume with one table has no second copy to hold.
  const int32_t tables = geometry.FatCount >= 2 ? 2 : 1;
  for (int32_t copy = 0; copy < tables; ++copy) {
    const int64_t position =
        drive.StartOffset +
        (int64_t{geometry.FatReserved} + int64_t{copy} * geometry.FatSize) * geometry.SectorBytes;
    std::vector<uint8_t>& held = copies[static_cast<size_t>(copy)];
    held.resize(static_cast<size_t>(bytes));
    if (!ReadWhole(held, position))
      held = {};
  }
}

void DropFatCopyCache() {
  for (std::vector<uint8_t>& copy : copies)
    copy = {};
}

std::optional<uint32_t> CachedFatEntry(int32_t copy, uint32_t cluster) {
  return CachedFatBytes(copy, uint64_t{cluster} * kEntryBytes, kEntryBytes);
}

std::optional<uint32_t> CachedFatBytes(int32_t copy, uint64_t offset, uint32_t bytes) {
  if (copy < 0 || copy >= static_cast<int32_t>(copies.size()) || (bytes != 2 && bytes != 4))
    return std::nullopt;
  const std::vector<uint8_t>& held = copies[static_cast<size_t>(copy)];
  if (offset + bytes > held.size())
    return std::nullopt;
  if (bytes == 2)
    return platform::ReadLe16(held, static_cast<size_t>(offset));
  return platform::ReadLe32(held, static_cast<size_t>(offset));
}

}  // namespace kestory

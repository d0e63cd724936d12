/*
 * Sends swept NTFS reads either to SweepDevice or to a span held in a function-local static. While
 * the span is set, opening and closing leave the device alone and reads copy from memory.
 */
#include "sweep/swept_ntfs_device.h"

#include <algorithm>
#include <cstring>

#include "sweep/sweep_device.h"

namespace kestory {
namespace {

std::optional<std::span<const uint8_t>>& MemoryDevice() {
  static std::optional<std::span<const uint8_t>> bytes;
  return bytes;
}

}  // namespace

bool OpenSweptNtfsDevice(const DriveInfo& drive) {
  if (MemoryDevice())
    return true;
  return OpenSweepDevice(drive, SweepAccess::Normal);
}

void CloseSweptNtfsDevice() {
  if (!MemoryDevice())
    CloseSweepDevice();
}

int64_t ReadSweptNtfsBytes(void* buffer, size_t count, int64_t position) {
  const std::optional<std::span<const uint8_t>>& memory = MemoryDevice();
  if (!memory)
    return ReadDeviceBytes(buffer, count, position);
  if (position < 0)
    return -1;
  // A position at or past the end reads 0 bytes.
  if (static_cast<uint64_t>(position) >= memory->size())
    return 0;
  // For example, 4,096 bytes asked at position 10,000 of 12,000 bytes copy 2,000.
  const size_t taken = std::min(count, memory->size() - static_cast<size_t>(position));
  std::memcpy(buffer, memory->data() + position, taken);
  return static_cast<int64_t>(taken);
}

void UseSweptNtfsMemoryDevice(std::optional<std::span<const uint8_t>> bytes) {
  MemoryDevice() = bytes;
}

}  // namespace kestory

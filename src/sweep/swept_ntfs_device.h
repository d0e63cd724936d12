// The reads of the swept NTFS detector and restore: through SweepDevice, or through bytes in
// memory that a test or fuzz target puts in the device's place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace kestory {

struct DriveInfo;

// Opens the device of the drive for a restore (nothing to open with bytes in memory).
bool OpenSweptNtfsDevice(const DriveInfo& drive);
void CloseSweptNtfsDevice();
// count bytes at a byte position; the bytes read (fewer at the end of the bytes in memory), -1 on
// a failure.
int64_t ReadSweptNtfsBytes(void* buffer, size_t count, int64_t position);

// Puts bytes in the device's place until it is called with nullopt. The bytes must stay valid.
void UseSweptNtfsMemoryDevice(std::optional<std::span<const uint8_t>> bytes);

}  // namespace kestory

// Bounds-checked little-endian readers for on-disk structures held in byte buffers. A field that
// does not fit in the buffer reads as 0; callers check sizes before they trust a structure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kestory::platform {

inline uint64_t ReadLeBytes(std::span<const uint8_t> bytes, size_t offset, size_t width) {
  if (offset > bytes.size() || width > bytes.size() - offset)
    return 0;
  uint64_t value = 0;
  for (size_t i = width; i > 0; --i)
    value = (value << 8) | bytes[offset + i - 1];
  return value;
}

inline uint8_t ReadLe8(std::span<const uint8_t> bytes, size_t offset) {
  return static_cast<uint8_t>(ReadLeBytes(bytes, offset, 1));
}
inline uint16_t ReadLe16(std::span<const uint8_t> bytes, size_t offset) {
  return static_cast<uint16_t>(ReadLeBytes(bytes, offset, 2));
}
inline uint32_t ReadLe32(std::span<const uint8_t> bytes, size_t offset) {
  return static_cast<uint32_t>(ReadLeBytes(bytes, offset, 4));
}
inline uint64_t ReadLe64(std::span<const uint8_t> bytes, size_t offset) {
  return ReadLeBytes(bytes, offset, 8);
}

}  // namespace kestory::platform

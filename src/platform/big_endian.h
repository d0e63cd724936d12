// Bounds-checked big-endian readers (picture and container formats store their fields most
// significant byte first). A field that does not fit in the buffer reads as 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kestory::platform {

inline uint64_t ReadBeBytes(std::span<const uint8_t> bytes, size_t offset, size_t width) {
  if (offset > bytes.size() || width > bytes.size() - offset)
    return 0;
  uint64_t value = 0;
  for (size_t i = 0; i < width; ++i)
    value = (value << 8) | bytes[offset + i];
  return value;
}

inline uint16_t ReadBe16(std::span<const uint8_t> bytes, size_t offset) {
  return static_cast<uint16_t>(ReadBeBytes(bytes, offset, 2));
}
inline uint32_t ReadBe32(std::span<const uint8_t> bytes, size_t offset) {
  return static_cast<uint32_t>(ReadBeBytes(bytes, offset, 4));
}
inline uint64_t ReadBe64(std::span<const uint8_t> bytes, size_t offset) {
  return ReadBeBytes(bytes, offset, 8);
}

}  // namespace kestory::platform

// Small volumes built in memory for the sector-reader tests: a boot sector with chosen fields,
// followed by bytes that tell their own position.
#pragma once

#include <cstdint>
#include <string>

namespace kestory::testing {

inline void PutLe(std::string& bytes, size_t offset, uint64_t value, size_t width) {
  for (size_t i = 0; i < width; ++i)
    bytes[offset + i] = static_cast<char>(value >> (8 * i));
}

// The byte that a patterned volume holds at a position (never the same for neighbouring bytes
// or for the same byte of neighbouring sectors).
inline char PatternByte(uint64_t position) {
  return static_cast<char>((position * 7) ^ (position >> 9) ^ (position >> 17));
}

// A volume of the given size whose first 512 bytes are a FAT32-style boot sector (extended
// signature at 0x42) giving total_sectors at 0x20 and the sectors per cluster; the rest holds
// PatternByte.
inline std::string PatternedVolume(size_t size_bytes, uint32_t total_sectors,
                                   uint8_t sectors_per_cluster) {
  std::string bytes(size_bytes, '\0');
  for (size_t i = 0; i < size_bytes; ++i)
    bytes[i] = PatternByte(i);
  if (size_bytes < 512)
    return bytes;
  for (size_t i = 0; i < 512; ++i)
    bytes[i] = 0;
  PutLe(bytes, 0x0B, 512, 2);
  PutLe(bytes, 0x0D, sectors_per_cluster, 1);
  PutLe(bytes, 0x20, total_sectors, 4);
  PutLe(bytes, 0x42, 0x29, 1);
  PutLe(bytes, 0x1FE, 0xAA55, 2);
  return bytes;
}

}  // namespace kestory::testing

// The test of one 32-byte slot of swept bytes: a FAT directory entry that still describes a file
// (short or long-named), a volume label, or nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "catalogue/file_info.h"

namespace kestory {

constexpr int32_t kFatSlotNone = 0;
constexpr int32_t kFatSlotVolumeLabel = 1;
constexpr int32_t kFatSlotShortEntry = 3;
constexpr int32_t kFatSlotLongEntry = 5;

// What a slot is tested against: the volume's cluster count and the date window (both ends
// excluded).
struct FatSlotLimits {
  int64_t ClusterCount = 0;
  DateTime Floor = 0;
  DateTime Now = 0;
};

struct FatSlotMatch {
  int32_t Result = kFatSlotNone;
  // Result kFatSlotLongEntry: the assembled long name (UTF-8) and the offset of the short slot
  // that carries the entry.
  std::string LongName;
  size_t ShortOffset = 0;
};

// Tests the slot at offset of bytes (offset + 32 must lie inside). A long-name slot reads the
// slots after it, never past the end of bytes.
FatSlotMatch CheckFatEntry(std::span<const uint8_t> bytes, size_t offset,
                           const FatSlotLimits& limits);

// The short slot's name as the sweep records it: the trimmed base, "." and the trimmed extension
// (the dot kept when the extension is empty), from the OEM code page to UTF-8.
std::string SweptShortName(std::span<const uint8_t> slot);

}  // namespace kestory

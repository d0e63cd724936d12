// The test of one 32-byte slot of swept bytes: a FAT directory entry that still describes a file
// (short or long-named), a volume label, or nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "catalogue/file_info.h"
#include "fat/fat_directory.h"

namespace kestory {

constexpr int32_t kFatSlotNone = 0;
constexpr int32_t kFatSlotVolumeLabel = 1;
constexpr int32_t kFatSlotShortEntry = 3;
constexpr int32_t kFatSlotLongEntry = 5;
// A folder's entry in its parent (attribute 0x10): short, or with a long name.
constexpr int32_t kFatSlotFolder = 6;
constexpr int32_t kFatSlotLongFolder = 7;

// What a slot is tested against: the volume's cluster count, the cluster size when a boot sector
// states it (0: unknown), and the date window of volume labels (both ends excluded). Files are
// judged by their structure, never by how old or new their dates are.
struct FatSlotLimits {
  int64_t ClusterCount = 0;
  DateTime Floor = 0;
  DateTime Now = 0;
  int64_t ClusterBytes = 0;
};

struct FatSlotMatch {
  int32_t Result = kFatSlotNone;
  // Results kFatSlotLongEntry and kFatSlotLongFolder: the assembled long name (UTF-8) and the
  // offset of the short slot that carries the entry.
  std::string LongName;
  size_t ShortOffset = 0;
};

// False for a slot that no test below can pass, decided from its attribute byte and cluster
// words alone: most swept bytes are file data or zeros, and this keeps their cost to a few loads.
// A long-name slot has attribute 0x0F, a volume label 0x08; a short entry has none of 0x08, 0x10,
// 0x40 and 0x80, a folder's entry 0x10 without 0x08, 0x40 and 0x80, both a first cluster other
// than 0.
inline bool MayBeDirectorySlot(std::span<const uint8_t> slot) {
  constexpr uint8_t kLongName = 0x0F;
  constexpr uint8_t kLabel = 0x08;
  constexpr uint8_t kNotInFolderEntry = 0xC8;
  const uint8_t attributes = slot[kEntryAttributes];
  if (attributes == kLongName || attributes == kLabel)
    return true;
  const bool cluster_zero = (slot[kEntryClusterHigh] | slot[kEntryClusterHigh + 1] |
                             slot[kEntryClusterLow] | slot[kEntryClusterLow + 1]) == 0;
  return (attributes & kNotInFolderEntry) == 0 && !cluster_zero;
}

// Tests the slot at offset of bytes (offset + 32 must lie inside). A long-name slot reads the
// slots after it, never past the end of bytes.
FatSlotMatch CheckFatEntry(std::span<const uint8_t> bytes, size_t offset,
                           const FatSlotLimits& limits);

// The short slot's name (a file's or a folder's) as the sweep records it: the 8.3 name as the
// FAT engine reads it (no dot without an extension, the entry's lower-case flags followed), a
// deleted entry's lost first character as '_', from the OEM code page to UTF-8.
std::string SweptShortName(std::span<const uint8_t> slot);

}  // namespace kestory

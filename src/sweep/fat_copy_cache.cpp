// Placeholder: replaced by the work on this file.
#include "sweep/fat_copy_cache.h"

namespace kestory {
void LoadFatCopyCache(const DriveInfo&) {}
void DropFatCopyCache() {}
std::optional<uint32_t> CachedFatEntry(int32_t, uint32_t) {
  return std::nullopt;
}
}  // namespace kestory

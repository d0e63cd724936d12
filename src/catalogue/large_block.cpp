#include "catalogue/large_block.h"

#include <sys/mman.h>

#include <cstdlib>
#include <new>

namespace kestory {

namespace {

constexpr size_t kHugePageBytes = size_t{2} << 20;

}  // namespace

void* AllocateLargeBlock(size_t bytes) {
  size_t rounded = (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
  void* block = std::aligned_alloc(kHugePageBytes, rounded);
  if (block == nullptr)
    throw std::bad_alloc();
  // Only advice: where huge pages are off, the block simply keeps normal pages.
  madvise(block, rounded, MADV_HUGEPAGE);
  return block;
}

void ReleaseLargeBlock(void* block) {
  std::free(block);
}

}  // namespace kestory
